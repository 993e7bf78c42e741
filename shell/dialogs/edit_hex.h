#pragma once

// An edit field for one byte in two hexadecimal digits (the send-command
// dialog's address and data bytes). Digits 0-9 and A-F (either case) are
// taken, up to two; anything else, typed or pasted, is refused and the field
// says what it takes.

#include <QLineEdit>
#include <QString>

namespace shell {

inline constexpr const char* kEditHexMessage = "Type one or two hexadecimal digits (0-9, A-F).";

class CEditHex : public QLineEdit {
public:
    explicit CEditHex(QWidget* parent = nullptr);

    bool HasText() const { return !text().isEmpty(); }
    // The byte typed: 0 for an empty field, 0..255 for one or two hex digits,
    // -1 for anything else (a text set from outside the field may be any).
    int GetValue() const;
    static int ValueOf(const QString& text);

    // How often input was refused (the field's message was given).
    int RefusedCount() const { return refused_; }

private:
    void Refuse();
    int refused_ = 0;
};

}  // namespace shell
