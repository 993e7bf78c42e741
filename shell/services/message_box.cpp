#include "shell/services/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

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

QMessageBox::StandardButtons ToButtons(PromptButtons buttons) {
    switch (buttons) {
    case PromptButtons::Ok: return QMessageBox::Ok;
    case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::None: return QMessageBox::NoIcon;
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ToButton(PromptChoice choice) {
    switch (choice) {
    case PromptChoice::Ok: return QMessageBox::Ok;
    case PromptChoice::Cancel: return QMessageBox::Cancel;
    case PromptChoice::Retry: return QMessageBox::Retry;
    case PromptChoice::Yes: return QMessageBox::Yes;
    case PromptChoice::No: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

PromptButtons FromButtons(QMessageBox::StandardButtons buttons) {
    for (PromptButtons b : {PromptButtons::Ok, PromptButtons::OkCancel, PromptButtons::RetryCancel,
                            PromptButtons::YesNo, PromptButtons::YesNoCancel}) {
        if (ToButtons(b) == buttons) return b;
    }
    return PromptButtons::Ok;
}

PromptIcon FromIcon(QMessageBox::Icon icon) {
    for (PromptIcon i :
         {PromptIcon::Information, PromptIcon::Warning, PromptIcon::Error, PromptIcon::Question}) {
        if (ToIcon(i) == icon) return i;
    }
    return PromptIcon::None;
}

PromptChoice FromButton(int button, PromptButtons buttons) {
    switch (button) {
    case QMessageBox::Ok: return PromptChoice::Ok;
    case QMessageBox::Retry: return PromptChoice::Retry;
    case QMessageBox::Yes: return PromptChoice::Yes;
    case QMessageBox::No: return PromptChoice::No;
    case QMessageBox::Cancel: return PromptChoice::Cancel;
    default: return UnansweredChoice(buttons);  // closed by the window manager
    }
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

}  // namespace shell
