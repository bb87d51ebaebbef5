#pragma once

// Reads PDFs back with the poppler and qpdf tools.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace velmora::test {

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};

inline ToolRun run_tool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

/// The text of a PDF, page by page (pdftotext -layout).
inline QStringList pdf_pages(const QString &path) {
    const ToolRun r = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    QStringList pages = r.out.split(QChar(0x0C));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

inline QString pdf_text(const QString &path) { return pdf_pages(path).join(QStringLiteral("\n")); }

/// The lines of a PDF with runs of blanks made one (pdftotext cannot know
/// how many blanks stood between two words); empty lines dropped.
inline QStringList pdf_lines(const QString &path) {
    const ToolRun r = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    QStringList lines;
    for (const QString &l : r.out.split(u'\n')) {
        QString s = l;
        s.remove(QChar(0x0C));
        s = s.simplified();
        if (!s.isEmpty())
            lines << s;
    }
    return lines;
}

/// qpdf --check passes.
inline bool qpdf_ok(const QString &path, QString *message = nullptr) {
    const ToolRun r = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    if (message)
        *message = r.out + r.err;
    return r.code == 0;
}

} // namespace velmora::test
