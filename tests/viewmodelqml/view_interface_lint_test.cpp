/*
 * Checks the interface between the QML views and AppViewModel from both sides. One test adds
 * faulty uses of the model to copies of the view files and expects qmllint to report each of them;
 * the other expects the views to name each property and callable method the model exposes. Both
 * take the list of view modules from the build's own ninja commands, so they need ninja and a
 * configured build directory.
 */
#include "viewmodel/AppViewModel.h"

#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One view module as its <module>_qmllint target lints it.
struct LintedModule {
    QString linter;
    QStringList importPaths;
    QStringList files;
};

// Has ninja print the commands behind all_qmllint without running them, and parses the qmllint
// calls among them. The list is empty when ninja does not start, does not finish in time or prints
// no such call; the tests turn that into a failure.
std::vector<LintedModule> lintedModules()
{
    QProcess ninja;
    ninja.start(QStringLiteral("ninja"), {QStringLiteral("-C"), QStringLiteral(QUILLORBIT_BUILD_DIR), QStringLiteral("-t"),
                                          QStringLiteral("commands"), QStringLiteral("all_qmllint")});
    if (!ninja.waitForFinished(kTestPatienceMs))
        return {};
    std::vector<LintedModule> modules;
    for (const QString& line : QString::fromUtf8(ninja.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The trailing space keeps out programs whose names merely begin with qmllint. Other
        // commands ninja prints for the target are skipped.
        const qsizetype start = line.indexOf(QStringLiteral("bin/qmllint "));
        if (start < 0)
            continue;
        // The match lies inside the program's path, so the search goes back to the space before
        // it: in "cd /b && /qt/bin/qmllint -I x" the words start at /qt/bin/qmllint. With no space
        // before it, -1 + 1 starts at the line's beginning. Splitting at spaces requires paths
        // without them.
        const QStringList words = line.mid(line.lastIndexOf(QLatin1Char(' '), start) + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        LintedModule module{words.first(), {}, {}};
        for (qsizetype i = 1; i < words.size(); ++i) {
            // The step forward consumes the path after -I, so it is not looked at again as a file.
            // A trailing -I without a path is ignored.
            if (words[i] == QLatin1String("-I") && i + 1 < words.size())
                module.importPaths << words[++i];
            else if (words[i].endsWith(QLatin1String(".qml")))
                module.files << words[i];
        }
        modules.push_back(module);
    }
    return modules;
}

// A faulty use of the view model and what the linter says of it.
struct Fault {
    const char* line;
    const char* warning;
};
// The misspellings are deliberate. The probes cover an unknown member of a value type, a write to
// a read-only property and a call to a method not exposed to QML. Their lintProbe names keep them
// apart from the members a view already has.
const Fault faults[] = {
    {"    readonly property var lintProbeMode: AppViewModel.preferences.modee",
     "Property \"modee\" not found on type \"AppPreferences\""},
    {"    readonly property var lintProbeLanguage: AppViewModel.currentSourceLanguage.displayNmae",
     "Property \"displayNmae\" not found on type \"SupportedTranslationLanguage\""},
    {"    function lintProbeSignIn() { AppViewModel.isSignedIn = true }",
     "Cannot assign to read-only property isSignedIn"},
    // What only the controllers call is no part of the views' interface.
    {"    function lintProbeSignOut() { AppViewModel.signOut() }",
     "Property \"signOut\" not found on type \"AppViewModel\""},
    {"    function lintProbePreferences() { AppViewModel.preferences = AppViewModel.preferences }",
     "Cannot assign to read-only property preferences"},
};

// The file with the view model's module imported and the faulty lines
// added at the end of its root object; the number of each added line.
QString withFaults(QString text, std::vector<int>& lines)
{
    if (!text.contains(QStringLiteral("\nimport Quillorbit.ViewModel\n"))) {
        // The new import goes right after the last one, because QML wants imports ahead of the
        // root object.
        const qsizetype lastImport = text.lastIndexOf(QRegularExpression(QStringLiteral("^import "),
                                                                         QRegularExpression::MultilineOption));
        const qsizetype afterImport = text.indexOf(QLatin1Char('\n'), lastImport) + 1;
        text.insert(afterImport, QStringLiteral("import Quillorbit.ViewModel\n"));
    }
    // The last brace of the file is taken as the end of the root object, so no brace may follow
    // it, not even in a comment.
    const qsizetype rootEnd = text.lastIndexOf(QLatin1Char('}'));
    QString added;
    int line = int(text.left(rootEnd).count(QLatin1Char('\n'))) + 1;
    // If the brace shares its line with other text, a line break goes in first and the numbering
    // moves down by one.
    if (!text.left(rootEnd).endsWith(QLatin1Char('\n'))) {
        added += QLatin1Char('\n');
        ++line;
    }
    for (const Fault& fault : faults) {
        added += QString::fromUtf8(fault.line) + QLatin1Char('\n');
        lines.push_back(line++);
    }
    return text.insert(rootEnd, added);
}

// Each view module: a copy of its files, the first with the faulty lines,
// linted as its target lints it. Every line is reported where it stands.
TEST(ViewInterfaceLintTest, EachFaultyUseOfTheViewModelIsReportedInEveryViewModule)
{
    const std::vector<LintedModule> modules = lintedModules();
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_GE(modules.size(), 4u) << "no qmllint targets in " QUILLORBIT_BUILD_DIR;
    for (const LintedModule& module : modules) {
        ASSERT_FALSE(module.files.isEmpty());
        SCOPED_TRACE(module.files.first().toStdString());
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        // The whole module is copied into one directory so that the altered file still finds its
        // sibling components. QFile::copy does not overwrite, so two files with the same name fail
        // here.
        for (const QString& file : module.files)
            ASSERT_TRUE(QFile::copy(file, copy.filePath(QFileInfo(file).fileName())));
        const QString faulty = copy.filePath(QFileInfo(module.files.first()).fileName());
        QFile file(faulty);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<int> lines;
        // The line numbers come back in the order of the faults table, so lines[i] belongs to
        // faults[i].
        const QString text = withFaults(QString::fromUtf8(file.readAll()), lines);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        // With --bare the linter leaves out its default import directories, so only the paths of
        // the build target count.
        QStringList arguments{QStringLiteral("--bare")};
        for (const QString& path : module.importPaths)
            arguments << QStringLiteral("-I") << path;
        arguments << faulty;
        QProcess linter;
        // Merged so that the warnings are found on whichever channel the linter writes them.
        linter.setProcessChannelMode(QProcess::MergedChannels);
        linter.start(module.linter, arguments);
        // Only finishing is required. The exit code is not checked, since the file is meant to
        // draw warnings.
        ASSERT_TRUE(linter.waitForFinished(2 * kTestPatienceMs));
        const QString output = QString::fromUtf8(linter.readAll());
        for (size_t i = 0; i < std::size(faults); ++i) {
            const QString expected = QStringLiteral("Warning: %1:%2:").arg(faulty).arg(lines[i]);
            bool reported = false;
            for (const QString& warning : output.split(QLatin1Char('\n')))
                reported |= warning.startsWith(expected) && warning.contains(QString::fromUtf8(faults[i].warning));
            EXPECT_TRUE(reported) << faults[i].line << "\n" << output.toStdString();
        }
    }
}

// The views' interface holds only what a view reads or calls: a member no
// view names belongs to the controllers' plain C++ API.
TEST(ViewInterfaceLintTest, EveryMemberOfTheViewsInterfaceIsNamedByAView)
{
    const std::vector<LintedModule> modules = lintedModules();
    ASSERT_GE(modules.size(), 4u) << "no qmllint targets in " QUILLORBIT_BUILD_DIR;
    QString views;
    for (const LintedModule& module : modules) {
        for (const QString& path : module.files) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            views += QString::fromUtf8(file.readAll());
        }
    }
    const QMetaObject& meta = AppViewModel::staticMetaObject;
    QStringList members;
    // Starting at the offsets leaves out what QObject itself brings, such as objectName and
    // deleteLater.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        members << QString::fromLatin1(meta.property(i).name());
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Signals are left out, as a view does not call them.
        if (method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot)
            members << QString::fromLatin1(method.name());
    }
    ASSERT_FALSE(members.isEmpty());
    // Overloads and default arguments list the same method name more than once.
    members.removeDuplicates();
    for (const QString& member : members) {
        // The word boundary keeps a longer name from counting for a shorter one that it begins
        // with. A view has to write AppViewModel.name in full to count as a use.
        const QRegularExpression use(QStringLiteral("\\bAppViewModel\\.%1\\b").arg(member));
        EXPECT_TRUE(views.contains(use)) << member.toStdString() << " is read by no view";
    }
}

} // namespace
