#include "shell/services/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <mutex>

#include "platform/bridge/gui_bridge.h"

namespace shell {
namespace {

std::mutex g_mutex;
MessageBoxHook g_hook;      // guarded by g_mutex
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

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

void SetMessageBoxOwner(QWidget* owner) { g_owner = owner; }

PromptChoice ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(g_mutex);
        hook = g_hook;
    }
    if (hook) return hook(request);
    auto shown = platform::GuiBridge::Instance().Call([&] { return ShowOnGuiThread(request); });
    return shown.value.value_or(UnansweredChoice(request.buttons));
}

}  // namespace shell
