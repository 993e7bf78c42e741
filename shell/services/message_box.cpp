#include "shell/services/message_box.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <cstddef>
#include <utility>

#include "platform/bridge/gui_bridge.h"

namespace shell {
namespace {

QPointer<QWidget> g_owner;  // GUI thread only

PromptChoice UnansweredChoice(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok: return PromptChoice::Ok;
    case PromptButtons::YesNo: return PromptChoice::No;
    default: return PromptChoice::Cancel;
    }
}

// The box's words for the program's, one row each; read both ways.
const std::pair<PromptButtons, QMessageBox::StandardButtons> kButtonSets[] = {
    {PromptButtons::Ok, QMessageBox::Ok},
    {PromptButtons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel},
    {PromptButtons::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel},
    {PromptButtons::YesNo, QMessageBox::Yes | QMessageBox::No},
    {PromptButtons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
};
const std::pair<PromptIcon, QMessageBox::Icon> kIcons[] = {
    {PromptIcon::None, QMessageBox::NoIcon},       {PromptIcon::Information, QMessageBox::Information},
    {PromptIcon::Warning, QMessageBox::Warning},   {PromptIcon::Error, QMessageBox::Critical},
    {PromptIcon::Question, QMessageBox::Question},
};
const std::pair<PromptChoice, QMessageBox::StandardButton> kChoices[] = {
    {PromptChoice::Ok, QMessageBox::Ok},       {PromptChoice::Cancel, QMessageBox::Cancel},
    {PromptChoice::Retry, QMessageBox::Retry}, {PromptChoice::Yes, QMessageBox::Yes},
    {PromptChoice::No, QMessageBox::No},
};

template <class Ours, class Box, std::size_t N>
Box BoxWordOf(const std::pair<Ours, Box> (&table)[N], Ours ours, Box otherwise) {
    for (const auto& [o, b] : table) {
        if (o == ours) return b;
    }
    return otherwise;
}

template <class Ours, class Box, std::size_t N, class Word>
Ours OurWordOf(const std::pair<Ours, Box> (&table)[N], const Word& word, Ours otherwise) {
    for (const auto& [o, b] : table) {
        if (b == word) return o;
    }
    return otherwise;
}

QMessageBox::StandardButtons ToButtons(PromptButtons buttons) {
    return BoxWordOf(kButtonSets, buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

QMessageBox::Icon ToIcon(PromptIcon icon) { return BoxWordOf(kIcons, icon, QMessageBox::NoIcon); }

QMessageBox::StandardButton ToButton(PromptChoice choice) {
    return BoxWordOf(kChoices, choice, QMessageBox::NoButton);
}

PromptButtons FromButtons(QMessageBox::StandardButtons buttons) {
    return OurWordOf(kButtonSets, buttons, PromptButtons::Ok);
}

PromptIcon FromIcon(QMessageBox::Icon icon) { return OurWordOf(kIcons, icon, PromptIcon::None); }

// A button closed by the window manager counts as the box left unanswered.
PromptChoice FromButton(int button, PromptButtons buttons) {
    return OurWordOf(kChoices, button, UnansweredChoice(buttons));
}

// What the window manager's frame and a margin take from the screen's height.
constexpr int kScreenMargin = 80;
// The widest a list box's text runs before it wraps, as a message box's does.
constexpr int kListTextWidth = 480;

std::unique_ptr<QMessageBox> MakeStandardBox(const MessageBoxRequest& request, QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(ToIcon(request.icon), QString::fromStdString(request.caption),
                                             QString::fromStdString(request.text), ToButtons(request.buttons),
                                             owner);
    if (request.defaultChoice) box->setDefaultButton(ToButton(*request.defaultChoice));
    return box;
}

// A message box whose text is in a scrolling list, for texts too long for the
// screen: icon, text and buttons as a message box places them.
std::unique_ptr<QDialog> MakeListBox(const MessageBoxRequest& request, QWidget* owner, int maxHeight) {
    // A caption and a close box only, and a fixed size, as a message box has.
    auto box = std::make_unique<QDialog>(
        owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setWindowTitle(QString::fromStdString(request.caption));
    box->setModal(true);
    auto* layout = new QVBoxLayout(box.get());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    layout->addLayout(row, 1);

    const QMessageBox::Icon icon = ToIcon(request.icon);
    if (icon != QMessageBox::NoIcon) {
        auto* picture = new QLabel(box.get());
        const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MessageBoxInformation,
                                                  QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical,
                                                  QStyle::SP_MessageBoxQuestion};
        const int index = icon == QMessageBox::Information ? 0
                          : icon == QMessageBox::Warning   ? 1
                          : icon == QMessageBox::Critical  ? 2
                                                           : 3;
        const int extent = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
        picture->setPixmap(
            box->style()->standardIcon(pixmaps[index], nullptr, box.get()).pixmap(extent, extent));
        picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        row->addWidget(picture, 0, Qt::AlignTop);
    }

    auto* text = new QLabel(QString::fromStdString(request.text));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFixedWidth(kListTextWidth);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setMargin(4);
    auto* list = new QScrollArea(box.get());
    list->setObjectName(QString::fromLatin1(kMessageEntriesName));
    list->setWidget(text);
    list->setWidgetResizable(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The arrow and page keys scroll the list once it has the focus (Tab).
    list->setFocusPolicy(Qt::StrongFocus);
    list->setFixedWidth(kListTextWidth + list->verticalScrollBar()->sizeHint().width() +
                        2 * list->frameWidth());
    row->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::StandardButtons(static_cast<int>(ToButtons(request.buttons))), box.get());
    layout->addWidget(buttons);
    QDialog* dialog = box.get();
    QObject::connect(buttons, &QDialogButtonBox::clicked, dialog, [dialog, buttons](QAbstractButton* b) {
        dialog->done(static_cast<int>(buttons->standardButton(b)));
    });
    QPushButton* defaultButton =
        request.defaultChoice
            ? buttons->button(static_cast<QDialogButtonBox::StandardButton>(ToButton(*request.defaultChoice)))
            : nullptr;
    if (!defaultButton && !buttons->buttons().isEmpty())
        defaultButton = qobject_cast<QPushButton*>(buttons->buttons().first());
    if (defaultButton) {
        defaultButton->setDefault(true);
        defaultButton->setFocus();
    }

    // The list takes what the screen leaves of the box's height.
    text->adjustSize();
    const QMargins margins = layout->contentsMargins();
    const int others = margins.top() + margins.bottom() + layout->spacing() + buttons->sizeHint().height();
    list->setFixedHeight(std::clamp(maxHeight - others, 1, text->height() + 2 * list->frameWidth()));
    box->adjustSize();
    return box;
}

// A message box settles its size when it is shown: a probe shown off the
// screen tells.
int StandardBoxHeight(const MessageBoxRequest& request) {
    const std::unique_ptr<QMessageBox> probe = MakeStandardBox(request, nullptr);
    probe->setAttribute(Qt::WA_DontShowOnScreen);
    probe->setAttribute(Qt::WA_QuitOnClose, false);
    probe->show();
    const int height = probe->frameGeometry().height();
    probe->hide();
    return height;
}

// The window manager frames and places a box once it shows, and may put it where its owner's
// middle falls (openbox centres a dialog over its owner, past the screen's edge for a tall box on
// a busy machine), after Qt placed it well. Until the box has stood still for a while since it
// was first painted, a box that fits is moved back into the area; after that its place is the
// user's. Qt's view of the frame is no sign of the window manager's placing: Qt asks for the
// frame's extents before the box is mapped.
class KeepInArea final : public QObject {
public:
    KeepInArea(QWidget& box, const QRect& area) : QObject(&box), area_(area) {
        setObjectName(QString::fromLatin1(kMessageBoxKeeperName));
        settled_.setSingleShot(true);
        settled_.setInterval(kSettleMs);
        connect(&settled_, &QTimer::timeout, this, &QObject::deleteLater);
        // The frame's extents can change with no move of the box: its place is looked at now
        // and then as well.
        watch_.setInterval(kWatchMs);
        connect(&watch_, &QTimer::timeout, this, [this, &box] { Check(box); });
        watch_.start();
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
            if (!painted_) {
                painted_ = true;
                settled_.start();
            }
            return false;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: break;
        default: return false;
        }
        if (painted_) settled_.start();
        auto* box = static_cast<QWidget*>(watched);
        QTimer::singleShot(0, this, [this, box] { Check(*box); });
        return false;
    }

private:
    // Still this long after its last move, the box has been placed: long enough for a window
    // manager slowed by a busy machine.
    static constexpr int kSettleMs = 10000;
    static constexpr int kWatchMs = 250;
    // A window manager that keeps moving it back wins after a few tries.
    static constexpr int kMostMoves = 3;

    void Check(QWidget& box) {
        if (!box.isVisible()) return;
        const QRect frame = box.frameGeometry();
        if (area_.contains(frame) || frame.width() > area_.width() || frame.height() > area_.height() ||
            moves_ >= kMostMoves)
            return;
        ++moves_;
        box.move(std::clamp(frame.x(), area_.left(), area_.right() + 1 - frame.width()),
                 std::clamp(frame.y(), area_.top(), area_.bottom() + 1 - frame.height()));
    }

    QRect area_;
    QTimer settled_;
    QTimer watch_;
    bool painted_ = false;
    int moves_ = 0;
};

QRect AvailableArea(QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

PromptChoice ShowOnGuiThread(const MessageBoxRequest& request) {
    QWidget* owner = request.ownedByMainWindow ? g_owner.data() : nullptr;
    const std::unique_ptr<QDialog> box = BuildMessageBox(request, owner, AvailableArea(owner));
    // Esc or the close box of the list box give 0: unanswered.
    return FromButton(box->exec(), request.buttons);
}

}  // namespace

void SetMessageBoxOwner(QWidget* owner) { g_owner = owner; }

std::unique_ptr<QDialog> BuildMessageBox(const MessageBoxRequest& request, QWidget* owner,
                                         const QRect& available) {
    if (!available.isValid()) return MakeStandardBox(request, owner);
    const int maxHeight = available.height() - kScreenMargin;
    std::unique_ptr<QDialog> box;
    if (StandardBoxHeight(request) <= maxHeight)
        box = MakeStandardBox(request, owner);
    else
        box = MakeListBox(request, owner, maxHeight);
    new KeepInArea(*box, available);
    return box;
}

controls::MessageBoxRequest ToHookRequest(const MessageBoxRequest& request) {
    controls::MessageBoxRequest hooked;
    hooked.text = QString::fromStdString(request.text);
    hooked.caption = QString::fromStdString(request.caption);
    hooked.icon = ToIcon(request.icon);
    hooked.buttons = ToButtons(request.buttons);
    if (request.defaultChoice) hooked.defaultButton = ToButton(*request.defaultChoice);
    hooked.ownedByMainWindow = request.ownedByMainWindow;
    return hooked;
}

MessageBoxRequest FromHookRequest(const controls::MessageBoxRequest& hooked) {
    MessageBoxRequest request;
    request.text = hooked.text.toStdString();
    request.caption = hooked.caption.toStdString();
    request.buttons = FromButtons(hooked.buttons);
    request.icon = FromIcon(hooked.icon);
    request.ownedByMainWindow = hooked.ownedByMainWindow;
    if (hooked.defaultButton != QMessageBox::NoButton)
        request.defaultChoice = FromButton(hooked.defaultButton, request.buttons);
    return request;
}

QMessageBox::StandardButton ToHookAnswer(PromptChoice choice) { return ToButton(choice); }

PromptChoice ShowMessageBox(const MessageBoxRequest& request) {
    if (const auto answer = controls::AskMessageBoxHook(ToHookRequest(request)))
        return FromButton(*answer, request.buttons);
    auto shown = platform::GuiBridge::Instance().Call([&] { return ShowOnGuiThread(request); });
    return shown.value.value_or(UnansweredChoice(request.buttons));
}

MessageBoxRequest MakeMessageBox(std::string text, std::string caption, PromptButtons buttons,
                                 PromptIcon icon) {
    MessageBoxRequest box;
    box.text = std::move(text);
    box.caption = std::move(caption);
    box.buttons = buttons;
    box.icon = icon;
    return box;
}

void ShowUnownedMessage(const std::string& text, const std::string& caption, PromptIcon icon) {
    MessageBoxRequest box = MakeMessageBox(text, caption, PromptButtons::Ok, icon);
    box.ownedByMainWindow = false;
    (void)ShowMessageBox(box);
}

}  // namespace shell
