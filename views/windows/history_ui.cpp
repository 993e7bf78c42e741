/*
 * Binds a list window to a bus-history engine and follows it by timer: the engine raises a
 * new-data flag, and OnTimer clears it, polls the model and lays the list out at its end.
 * SetEngine and Unbind alone change engine_, and keep the model's engine and the timer in step
 * with it. While bound, the engine holds this window and its clipboard, so Unbind has to run
 * before either goes. Questions and dialogs let other events run, so Clear and Save look at
 * engine_ again after them.
 */
#include "views/windows/history_ui.h"

#include <QApplication>
#include <QBitmap>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QShowEvent>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "views/common/x11_window_type.h"

namespace views {
namespace {

// Bitmap 730: the image list's icons side by side, 16 x 16 each, on the mask colour.
constexpr const char* kImageListResource = ":/views/bitmap730.png";
constexpr int kImageSize = 16;
constexpr int kImageCount = 2;
const QColor kImageMaskColour(0, 128, 128);
constexpr int kFileMode = 2;
// std::tm counts years from 1900, so 124 stands for 2024.
constexpr int kTmYearBase = 1900;
// Room around a cell's text (the item margins and the icon's gap in the first column).
constexpr int kCellPadding = 12;

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, where localtime would use one shared by the whole
    // process.
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// The system clipboard through Qt, for the engine's export.
class CHistoryUI::CQtClipboard final : public IClipboard {
public:
    bool SetText(const std::string& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        // The length is passed along, so the text need not end at a zero byte; each byte becomes
        // one Latin-1 character.
        clipboard->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        return true;
    }
};

std::unique_ptr<CHistoryUI> CHistoryUI::Create(QWidget* parent, CDaliSubnet* network, IHistoryHost* host) {
    auto window = std::make_unique<CHistoryUI>(parent, host);
    (void)window->CreateEx(network);  // unbound without a network, as the command leaves it
    return window;
}

CHistoryUI::CHistoryUI(QWidget* parent, IHistoryHost* host)
    : CListWindow(parent), host_(host), clipboard_(std::make_unique<CQtClipboard>()) {
    model_.SetIcons(HistoryIcon(CHistoryModel::kIconSeen), HistoryIcon(CHistoryModel::kIconSent));
    // The model comes before BuildColumns, which can size only the sections the header already
    // has.
    List()->setModel(&model_);
    for (const HistoryColumn& column : kHistoryColumns) {
        const QString sample =
            QString::fromLatin1(column.sample.data(), static_cast<qsizetype>(column.sample.size()));
        // The wider of the two counts: for a column of 45 pixels, a sample of 30 gives 42 and the
        // column stays at 45, while a sample of 50 widens it to 62.
        const int fitted = List()->fontMetrics().horizontalAdvance(sample) + kCellPadding;
        AddColumn(std::string(column.title), true, std::max(column.width, fitted));
    }
    BuildColumns();
    timer_.setInterval(kHistoryPollMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CHistoryUI::~CHistoryUI() {
    // The engine was given this window and clipboard_, so both are withdrawn while they still
    // exist.
    Unbind();
    // The list goes with the widget tree after this object's members.
    List()->setModel(nullptr);
}

bool CHistoryUI::CreateEx(CDaliSubnet* network) {
    IHistoryEngine* engine = network ? network->GetHistory() : nullptr;
    if (!engine) return false;
    app_ = network->GetApplication();
    SetEngine(engine);
    BuildColumns();
    return true;
}

void CHistoryUI::SetEngine(IHistoryEngine* engine) {
    if (!engine) {
        // The engine is being destroyed: nothing more may reach it.
        engine_ = nullptr;
        timer_.stop();
        model_.SetEngine(nullptr);
        lastTotal_ = 0;
        Layout(false);
        return;
    }
    // Binding the same engine again keeps the rows and the scroll position; another engine is
    // bound only after the old one was released.
    if (engine == engine_) return;
    Unbind();
    engine_ = engine;
    engine_->SetHistoryWindow(this);
    engine_->SetClipboard(clipboard_.get());
    model_.SetEngine(engine_);
    // The first tick fills the rows.
    engine_->SetNewData(1);
    timer_.start();
}

// May run more than once, as on closing and again in the destructor: after the first call engine_
// is null and the engine is not touched again. The engine is told before the pointer is dropped.
void CHistoryUI::Unbind() {
    if (engine_) {
        engine_->ClearHistoryWindow();
        engine_->SetClipboard(nullptr);
    }
    engine_ = nullptr;
    timer_.stop();
    model_.SetEngine(nullptr);
}

void CHistoryUI::OnTimer() {
    if (!engine_ || !engine_->HasNewData()) return;
    // Cleared before the rows are read: a frame recorded meanwhile raises the
    // flag again and shows at the next tick.
    engine_->SetNewData(0);
    model_.Poll();
    // Comes after the poll, because the end of the list and the count in the status bar depend on
    // the model's new rows.
    Layout(true);
}

void CHistoryUI::Copy() {
    if (!engine_) return;
    // Nothing to tell when the clipboard refuses: the user sees it unchanged.
    (void)engine_->ExportRecords({}, IHistoryEngine::kClipboardMode);
}

void CHistoryUI::Clear() {
    if (!engine_) return;
    // Without app_ nobody can be asked, so nothing is cleared.
    if (!app_ || PromptUser(*app_, kClearQuestion, kHistoryCaption, PromptButtons::OkCancel,
                            PromptIcon::Question) != PromptChoice::Ok)
        return;
    if (!engine_) return;  // the network went while the question was open
    // The bounds are the first and last index, both included: 20 records are cleared as 0 to 19.
    engine_->ClearRecords(0, engine_->GetRecordCount() - 1);
    // Polling here empties the list at once instead of at a later tick. The base class is named in
    // the next call because a plain Clear would ask again.
    model_.Poll();
    CListWindow::Clear();
}

void CHistoryUI::Save() {
    if (!engine_) return;
    const std::optional<std::filesystem::path> path = ChooseSavePath(ProposedSaveName());
    if (!path || !engine_) return;
    // Override cursors stack, so this one needs exactly one restore on the way out.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        (void)engine_->ExportRecords(*path, kFileMode);
        QApplication::restoreOverrideCursor();
    } catch (const HistoryFileError& error) {
        // Restored before the message opens, so that the user does not answer it under a wait
        // cursor.
        QApplication::restoreOverrideCursor();
        if (app_)
            (void)PromptUser(*app_, error.what(), app_->GetAppName(), PromptButtons::Ok, PromptIcon::Error);
    }
}

void CHistoryUI::UpdateStatusText() {
    if (!engine_) return;
    const int32_t total = model_.State().total;
    // A negative total leaves the last text standing.
    if (total < 0) return;
    lastTotal_ = total;
    SetStatusText(QString::fromLatin1(kCountFormat).arg(total));
}

std::optional<std::filesystem::path> CHistoryUI::ChooseSavePath(const QString& proposedName) {
    // A chooser that was set replaces the dialog entirely, and its empty result counts as a
    // cancel.
    if (chooser_) return chooser_(proposedName);
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kSaveFilter));
    // The proposed name has no suffix, so the dialog adds this one unless the user types another.
    dialog.setDefaultSuffix(QString::fromLatin1(kSaveSuffix));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

void CHistoryUI::SetSavePathChooser(SavePathChooser chooser) { chooser_ = std::move(chooser); }
void CHistoryUI::SetClock(Clock clock) { clock_ = std::move(clock); }

std::string CHistoryUI::FormatSaveName(const std::tm& t) {
    char text[64];
    // Months count from 0, so tm_mon 2 prints as 03. The time is joined by underscores because
    // some file systems refuse colons in names.
    std::snprintf(text, sizeof text, "QuorellHistoryLog%d-%02d-%02d %02d_%02d_%02d", t.tm_year + kTmYearBase,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

QString CHistoryUI::ProposedSaveName() const {
    return QString::fromStdString(FormatSaveName(clock_ ? clock_() : LocalTimeNow()));
}

QIcon CHistoryUI::HistoryIcon(int index) {
    // Built once, at the first call, since a QPixmap needs the running GUI application. A strip
    // that cannot be loaded gives empty icons.
    static const std::array<QIcon, kImageCount> icons = [] {
        std::array<QIcon, kImageCount> made;
        QPixmap strip(QString::fromLatin1(kImageListResource));
        if (strip.isNull()) return made;
        // MaskInColor makes the pixels of the mask colour transparent; the pieces cut out below,
        // at x = 0 and x = 16, keep that mask.
        strip.setMask(strip.createMaskFromColor(kImageMaskColour, Qt::MaskInColor));
        for (int i = 0; i < kImageCount; ++i)
            made[static_cast<std::size_t>(i)] = QIcon(strip.copy(i * kImageSize, 0, kImageSize, kImageSize));
        return made;
    }();
    if (index < 0 || index >= kImageCount) return {};
    return icons[static_cast<std::size_t>(index)];
}

// No host gives an empty code, which TrackModeKeySequence takes as switched off.
std::string CHistoryUI::AccessCode() const { return host_ ? host_->GetServiceAccessCode() : std::string(); }

// The message is a notice, not a question: its answer is ignored and the mode is entered however
// it was closed.
void CHistoryUI::OnAccessCodeTyped() {
    if (app_)
        (void)PromptUser(*app_, kServiceModeText, app_->GetAppName(), PromptButtons::Ok, PromptIcon::Warning);
    if (host_) host_->EnterServiceMode();
}

void CHistoryUI::closeEvent(QCloseEvent* event) {
    // A closed window stops polling even if the object lives on. Showing it again does not bind
    // it; that takes CreateEx or SetEngine.
    Unbind();
    CListWindow::closeEvent(event);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored, and need no second marking.
void CHistoryUI::showEvent(QShowEvent* event) {
    // Before the window is mapped: minimising it must not take the main window along.
    if (!event->spontaneous() && isWindow() && parentWidget() != nullptr)
        (void)MarkAsOwnedWithoutMinimise(this);
    CListWindow::showEvent(event);
}

}  // namespace views
