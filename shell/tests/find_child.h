#pragma once

// A dialog's child widget by its object name (the template's control id), for
// the dialog tests: a missing one fails the test rather than crash it later.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace shell::testing {

template <class W>
W* Child(const QObject& parent, const QString& name) {
    W* w = parent.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

}  // namespace shell::testing
