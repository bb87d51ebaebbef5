#pragma once

#include <QString>

#include <stdexcept>

namespace velmora {

/// How a refusal is shown: an error box, or a warning for a missing
/// selection or nothing to do.
enum class Severity { Fehler, Hinweis };

/// Input the program refuses, with the German message shown to the user.
/// Nothing has been written when it is thrown.
class InputError : public std::runtime_error {
public:
    explicit InputError(const QString &message, const QString &title = QStringLiteral("Fehler"),
                        Severity severity = Severity::Fehler)
        : std::runtime_error(message.toStdString()), m_message(message), m_title(title), m_severity(severity) {}
    /// A warning titled "Hinweis".
    InputError(const QString &message, Severity severity)
        : InputError(message, severity == Severity::Hinweis ? QStringLiteral("Hinweis") : QStringLiteral("Fehler"),
                     severity) {}
    const QString &message() const { return m_message; }
    const QString &title() const { return m_title; }
    Severity severity() const { return m_severity; }

private:
    QString m_message;
    QString m_title;
    Severity m_severity;
};

/// A refusal because the user's role lacks the right for an action. Nothing
/// has been written. The command line gives it an exit code of its own.
class RechtError : public InputError {
public:
    explicit RechtError(const QString &message = QStringLiteral("Keine Berechtigung für diese Aktion."))
        : InputError(message) {}
};

/// Any other failure with a German message (a file that cannot be written, a
/// broken database).
class VereinError : public std::runtime_error {
public:
    explicit VereinError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

/// The text of a failure for the user and the log. The database's own texts
/// are English; for the failures a user can act on (a full disk, a damaged
/// or read-only file, books in use) a German one is given instead.
QString error_text(const std::exception &e);

/// The German text for an SQLite result code, empty for the codes not
/// explained to the user.
QString sqlite_fehlertext(int code);

} // namespace velmora
