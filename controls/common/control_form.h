#pragma once
// The form a control shows in its window, made as the window's child once the window exists.

#include <QString>
#include <QWidget>
#include <functional>
#include <new>
#include <utility>

#include "controls/common/message_hook.h"

namespace controls {

// Makes a control's form from args and readies it with init, which may refuse it by returning
// false. A form that could not be made or was refused goes again, a warning box captioned with
// the module's name says failure, and the control stays empty: nullptr.
template <class Form, class Init, class... Args>
Form* CreateControlForm(QWidget& window, const char* moduleName, const QString& failure, Init init,
                        Args&&... args) {
    Form* form = nullptr;
    try {
        form = new Form(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        form = nullptr;
    }
    if (form != nullptr && std::invoke(init, *form)) return form;
    delete form;
    ShowWarningBox(&window, QString::fromLatin1(moduleName), failure);
    return nullptr;
}

}  // namespace controls
