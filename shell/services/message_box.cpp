#include "shell/services/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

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

PromptChoice ShowOnGuiThread(const MessageBoxRequest& request) {
    QWidget* owner = request.ownedByMainWindow ? g_owner.data() : nullptr;
    QMessageBox box(ToIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), ToButtons(request.buttons), owner);
    if (request.defaultChoice) box.setDefaultButton(ToButton(*request.defaultChoice));
    return FromButton(box.exec(), request.buttons);
}

}  // namespace

void SetMessageBoxOwner(QWidget* owner) { g_owner = owner; }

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
