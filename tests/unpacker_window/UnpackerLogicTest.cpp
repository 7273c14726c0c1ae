// The Unpacker's rules that need no window: the command line, the ad page rule and the end-of-job
// message.
#include "packer/PackResultText.h"
#include "platform/ChineseErrorText.h"
#include "platform/Platform.h"
#include "unpacker/AdPageRule.h"
#include "unpacker/CommandLine.h"
#include "unpacker/JobReport.h"
#include "unpacker/UnpackerDlg.h"
#include "zubri/ProductConfig.h"

#include <QtTest>

#include <limits>

using namespace zubri;

using HeaderReads = QList<QPair<int32_t, int32_t>>;

// Feeds literal inputs to plain functions and to a small rule object, and compares what comes
// back. For a slot with a partner ending in _data, Qt Test runs the partner first to fill a table,
// then the slot once per row. QFETCH finds columns by name and type, so addColumn, the row values
// and the fetched variables must change together. A failed QCOMPARE or QVERIFY leaves the slot at
// once, so later lines may rely on earlier checks. The slots share no state: each builds its own
// rule, results and targets.
class UnpackerLogicTest : public QObject {
    Q_OBJECT
private slots:
    // The path begins after the second bar, or after the first when there is no second, and stops
    // one character before the end of the line. A line without a bar names no archive.
    void commandLineRule_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("hasArchive");
        QTest::addColumn<QString>("archive");
        // The shell association's form: the quoted last argument is the bar and the path.
        QTest::newRow("quoted bar and path") << "\"C:\\Zubri\\Unpacker.exe\" \"|D:\\in\\photos.zub\"" << true
                                             << "D:\\in\\photos.zub";
        // The text after "|x|" is the path, and the character dropped from its end is the closing
        // quote.
        QTest::newRow("second bar wins") << "Unpacker.exe |x|D:\\in\\a.zub\"" << true << "D:\\in\\a.zub";
        // The last character goes whatever it is: with no closing quote, a.zub comes back as a.zu.
        QTest::newRow("last character dropped") << "Unpacker.exe |x|D:\\in\\a.zub" << true << "D:\\in\\a.zu";
        // Bars are looked for no further than the second, so one inside the path stays part of it.
        QTest::newRow("third bar is kept") << "Unpacker |x|D:\\a|b.zub\"" << true << "D:\\a|b.zub";
        QTest::newRow("no bar") << "\"C:\\Zubri\\Unpacker.exe\" D:\\in\\a.zub" << false << "";
        QTest::newRow("empty line") << "" << false << "";
        // A bar with nothing behind it still counts as an archive given: the result holds an empty
        // string, which differs from the missing value of the two rows above.
        QTest::newRow("bar at the end") << "Unpacker |" << true << "";
        QTest::newRow("two bars at the end") << "Unpacker ||" << true << "";
        QTest::newRow("Chinese path") << "\"/opt/zubri/Unpacker\" \"||/home/用户/照片.zub\"" << true
                                      << "/home/用户/照片.zub";
    }
    void commandLineRule()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, hasArchive);
        QFETCH(QString, archive);
        const std::optional<std::string> result = ArchiveFromCommandLine(commandLine.toStdString());
        QCOMPARE(result.has_value(), hasArchive);
        // The comparison above has already settled that a value is present, so the dereference is
        // valid here.
        if (hasArchive) QCOMPARE(QString::fromStdString(*result), archive);
    }

    // The program's argument list, made into the line the rule reads, gives back the document.
    void argumentsReachTheRule_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hasArchive");
        QTest::addColumn<QString>("archive");
        const QString program = "/opt/zubri/Unpacker";
        QTest::newRow("no argument") << program << QStringList{} << false << "";
        // An empty argument counts as no document, not as an archive with an empty path.
        QTest::newRow("empty argument") << program << QStringList{""} << false << "";
        QTest::newRow("file manager %f") << program << QStringList{"/home/u/a.zub"} << true << "/home/u/a.zub";
        // A relative path is joined to the folder passed as the third parameter, /home/u in this
        // test.
        QTest::newRow("relative path") << program << QStringList{"in/a.zub"} << true << "/home/u/in/a.zub";
        // The line must carry two bars ahead of the path. With one, the bar in the name would be
        // the second and the rule would return y.zub.
        QTest::newRow("bar in the name") << program << QStringList{"/tmp/x|y.zub"} << true << "/tmp/x|y.zub";
        QTest::newRow("bars and quotes") << program << QStringList{"/tmp/a \"b\" |c| d.zub"} << true
                                         << "/tmp/a \"b\" |c| d.zub";
        // An argument that already starts with the association's bar gives the path without it.
        QTest::newRow("association form") << program << QStringList{"|/tmp/a.zub"} << true << "/tmp/a.zub";
        QTest::newRow("last document counts") << program << QStringList{"/tmp/a.zub", "/tmp/b.zub"} << true
                                              << "/tmp/b.zub";
        // A bar from the program's own path must not reach the rule as a bar, or it would be
        // counted before those that mark the document. The next row shows the same with no
        // document: still no archive.
        QTest::newRow("bar in program path") << "/opt/a|b/Unpacker" << QStringList{"/tmp/a.zub"} << true
                                             << "/tmp/a.zub";
        QTest::newRow("bar in program path only") << "/opt/a|b/Unpacker" << QStringList{} << false << "";
    }
    void argumentsReachTheRule()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, hasArchive);
        QFETCH(QString, archive);
        std::vector<std::string> documents;
        for (const QString& argument : arguments) documents.push_back(argument.toStdString());
        // Both halves are tested together: the line itself is never compared, so its exact form
        // may change as long as the rule reads the document back from it.
        const std::string line = CommandLineFromArguments(program.toStdString(), documents, "/home/u");
        const std::optional<std::string> result = ArchiveFromCommandLine(line);
        QCOMPARE(result.has_value(), hasArchive);
        if (hasArchive) QCOMPARE(QString::fromStdString(*result), archive);
    }

    // Each read gives the path it navigates to, or "" for none.
    void adPageRule_data()
    {
        // Each pair is the ad page ID, then the user ID, of one header read. The first read
        // navigates, the second does not, and from the third on a read navigates when its ad page
        // ID differs from that of the read before.
        QTest::addColumn<HeaderReads>("reads");
        QTest::addColumn<QStringList>("navigations");
        QTest::newRow("one archive, first job")
            << HeaderReads{{8, 6}, {8, 6}} << QStringList{"/gg/8.php?yhid=6", ""};
        // The second read (2) is passed over although its ID is new. From the third on each ID
        // differs from the one before: 3 after 2, 1 after 3, and so on.
        QTest::newRow("three archives A B C")
            << HeaderReads{{1, 6}, {2, 6}, {3, 6}, {1, 6}, {2, 6}, {3, 6}}
            << QStringList{"/gg/1.php?yhid=6", "", "/gg/3.php?yhid=6", "/gg/1.php?yhid=6", "/gg/2.php?yhid=6",
                           "/gg/3.php?yhid=6"};
        // The user ID changes with each read, but the ad page ID stays 5, so the first navigation
        // is the last.
        QTest::newRow("one ad page ID for all")
            << HeaderReads{{5, 1}, {5, 2}, {5, 3}, {5, 1}, {5, 2}, {5, 3}} << QStringList{"/gg/5.php?yhid=1", "", "", "", "", ""};
        // The second read stores its ID even though it does not navigate: the third read, 9, is
        // compared with that 9 and stays quiet. Were 8 still remembered, it would navigate.
        QTest::newRow("second read differs")
            << HeaderReads{{8, 6}, {9, 6}, {9, 6}} << QStringList{"/gg/8.php?yhid=6", "", ""};
        QTest::newRow("user ID alone never navigates")
            << HeaderReads{{8, 6}, {8, 6}, {8, 7}, {8, 7}} << QStringList{"/gg/8.php?yhid=6", "", "", ""};
        // A second job goes on counting: its first read navigates only for a new ad page ID, and
        // the exception for the second read does not come back.
        QTest::newRow("second job, new ID")
            << HeaderReads{{8, 6}, {8, 6}, {9, 4}, {9, 4}} << QStringList{"/gg/8.php?yhid=6", "", "/gg/9.php?yhid=4", ""};
        // Reads three to six are 1, 2, 1, 2, each unlike the one before, so a page already shown
        // is navigated to again.
        QTest::newRow("second job, two archives")
            << HeaderReads{{8, 6}, {8, 6}, {1, 1}, {2, 2}, {1, 1}, {2, 2}}
            << QStringList{"/gg/8.php?yhid=6", "", "/gg/1.php?yhid=1", "/gg/2.php?yhid=2", "/gg/1.php?yhid=1",
                           "/gg/2.php?yhid=2"};
        // IDs are signed in the path: -1 is written as such, not as 4294967295.
        QTest::newRow("all bits set") << HeaderReads{{-1, 6}} << QStringList{"/gg/-1.php?yhid=6"};
        QTest::newRow("extremes")
            << HeaderReads{{std::numeric_limits<int32_t>::min(), -1}, {0, 0},
                           {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}}
            << QStringList{"/gg/-2147483648.php?yhid=-1", "", "/gg/2147483647.php?yhid=-2147483648"};
        // Before the first read the last ID does not matter: 0 navigates like any other.
        QTest::newRow("first read with ID 0") << HeaderReads{{0, 0}} << QStringList{"/gg/0.php?yhid=0"};
    }
    void adPageRule()
    {
        QFETCH(HeaderReads, reads);
        QFETCH(QStringList, navigations);
        AdPageRule rule;
        rule.Reset();
        QStringList actual;
        // A read without navigation adds an empty string, which keeps the list in step with the
        // reads, one entry for each.
        for (const auto& [adPageId, userId] : reads)
            actual << QString::fromStdString(rule.OnArchiveHeader(adPageId, userId).value_or(""));
        QCOMPARE(actual, navigations);
        // The count includes reads that did not navigate.
        QCOMPARE(rule.HeaderReads(), reads.size());
    }

    // ID 9 is refused as the second read and accepted right after Reset, although it was also the
    // last ID seen. Reset therefore has to restart the count, which then stands at 1, and the
    // first read must not be compared with an earlier ID.
    void startPageBeginsCountingAgain()
    {
        AdPageRule rule;
        QVERIFY(rule.OnArchiveHeader(8, 6));
        QVERIFY(!rule.OnArchiveHeader(9, 6));
        rule.Reset();
        QVERIFY(rule.OnArchiveHeader(9, 6));
        QCOMPARE(rule.HeaderReads(), 1);
    }

    // The build's server address, and the local page in the folder of the running program.
    void defaultSettings()
    {
        const UnpackerSettings settings = UnpackerSettings::Default();
        QCOMPARE(settings.serverBase, QStringLiteral(ZUBRI_SERVER_URL));
        QCOMPARE(settings.fallbackPage, QCoreApplication::applicationDirPath() + "/gg.htm");
    }

    // What the window says at the end of a job, and when it says nothing beyond "解包完成".
    void jobReport()
    {
        using Kind = UnpackIssueKind;
        // Each target pairs an archive with the folder it is unpacked to. All three share /in,
        // which the reports below name once.
        const std::vector<ArchiveTarget> targets{{"/in/a.zub", "/in"}, {"/in/b.zub", "/in"}, {"/in/notes.zub", "/in"}};
        UnpackResult clean;
        clean.filesExtracted = 3;
        // The last parameter says whether the folder is opened when the job is done. If so, a
        // clean result needs no message; if not, the message has to name the folder.
        JobReport report = ReportJob(clean, targets, true);
        QVERIFY(report.complete);
        QCOMPARE(report.statusText, std::string("解包完成"));
        QVERIFY(report.message.empty());   // the folder opens: nothing more to say

        report = ReportJob(clean, targets, false);   // from the command line: where are the files?
        QCOMPARE(report.message, std::string("解包完成: 已解出 3 个文件。\n文件在: /in"));
        QCOMPARE(report.folders, std::vector<std::string>{"/in"});

        UnpackResult again;   // the same archive a second time
        again.issues.push_back({"/in/a.zub", "docs/old.txt", Kind::LeftUntouched, {}});
        again.filesLeftUntouched = 1;
        report = ReportJob(again, targets, true);
        // Files left as they were do not make the job incomplete, but they do raise the warning,
        // and the message appears even though the folder opens.
        QVERIFY(report.complete);
        QVERIFY(report.warning);
        QCOMPARE(report.statusText, std::string("未解出新文件"));
        QCOMPARE(report.message, std::string("没有解出新的文件: 要解出的文件都已存在。\n"
                                             "1 个文件已存在, 保持原样未覆盖。\n文件在: /in"));

        UnpackResult renamed;   // extracted, under another name: complete, but said
        renamed.filesExtracted = 1;
        // The last field carries the name the file was given, which the message repeats after the
        // reason.
        renamed.issues.push_back({"/in/a.zub", "%B0.txt", Kind::NameEscaped, "%B0.txt"});
        report = ReportJob(renamed, targets, true);
        QVERIFY(report.complete);
        // The expected piece stops inside the parenthesis, so the wording after the new name is
        // not fixed here.
        QVERIFY2(report.message.find("已改名解出:\n    a.zub → %B0.txt (名称不是有效的GBK文字, 已改名为 %B0.txt") != std::string::npos,
                 report.message.c_str());

        UnpackResult notArchive;
        notArchive.issues.push_back({"/in/notes.zub", {}, Kind::NotAnArchive, {}});
        report = ReportJob(notArchive, {{"/in/notes.zub", "/in/notes"}}, true);
        QVERIFY(!report.complete);
        QCOMPARE(report.statusText, std::string("解包未完成"));
        QCOMPARE(report.message, std::string("/in/notes.zub 不是Zubri压缩包。"));
        QVERIFY(report.folders.empty());   // nothing went anywhere

        UnpackResult damaged;
        damaged.filesExtracted = 7;
        damaged.issues.push_back({"/in/a.zub", "docs/broken.txt", Kind::DataDamaged, {}});
        // Twelve issues of one kind, ../x0 to ../x11, form one group. The list shows ten, up to
        // ../x9, while the heading still gives the full 12.
        for (int i = 0; i < 12; ++i)
            damaged.issues.push_back({"/in/b.zub", "../x" + std::to_string(i), Kind::NameLeadsOut, {}});
        damaged.issues.push_back({"/in/notes.zub", {}, Kind::CannotOpenArchive, platform::ErrorOf(platform::ErrorCode::AccessDenied).text});
        // Issues that were counted but have no entry of their own. They get a separate line and
        // are not added to a group's total.
        damaged.issuesNotListed = 5;
        report = ReportJob(damaged, targets, true);
        const QString message = QString::fromStdString(report.message);
        QVERIFY(!report.complete);
        QVERIFY2(message.startsWith("部分内容未能解出: 已解出 7 个文件。"), qPrintable(message));
        QVERIFY(message.contains("a.zub → docs/broken.txt (数据已损坏)"));
        QVERIFY(message.contains("b.zub → ../x9 (名称含有 \"..\", 会解到目标文件夹之外)"));
        QVERIFY(!message.contains("../x10"));   // a long group is cut ...
        QVERIFY(message.contains("共 12 项"));   // ... and says how long it is
        QVERIFY(message.contains("/in/notes.zub (无法打开: 没有访问权限)"));
        QVERIFY(message.contains("另有 5 项未列出"));
        // An incomplete job still names its folder when files were extracted, unlike the refused
        // archive above, whose list is empty.
        QCOMPARE(report.folders, std::vector<std::string>{"/in"});
    }

    // The system's common reasons in Chinese words, for the Unpacker's lines and the Packer's; a rarer
    // one keeps the system's text.
    void systemReasonsInChinese_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("words");
        using platform::ErrorCode;
        // The system's text is asked for at run time, so the rows do not depend on how the
        // platform words it.
        const auto text = [](ErrorCode code) { return QString::fromStdString(platform::ErrorOf(code).text); };
        QTest::newRow("not found") << text(ErrorCode::NotFound) << "文件或文件夹不存在";
        QTest::newRow("access denied") << text(ErrorCode::AccessDenied) << "没有访问权限";
        QTest::newRow("no space") << text(ErrorCode::NoSpace) << "磁盘空间不足";
        QTest::newRow("read-only") << text(ErrorCode::ReadOnly) << "文件系统是只读的";
        QTest::newRow("too long") << text(ErrorCode::NameTooLong) << "名称太长";
        QTest::newRow("exists") << text(ErrorCode::Exists) << "同名的文件或文件夹已存在";
        // Just the system's text is replaced; the path and colon in front of it stay.
        QTest::newRow("after a lead-in") << "/in/照片: " + text(ErrorCode::NotFound) << "/in/照片: 文件或文件夹不存在";
        QTest::newRow("a link refused") << "docs: " + QString::fromStdString(platform::RefusalOf(ErrorCode::IsLink).text)
                                        << "docs: 那里是一个符号链接";
        // The same text stands in both columns: a reason without a translation passes through
        // unchanged.
        QTest::newRow("no Chinese word") << text(ErrorCode::NotSupported) << text(ErrorCode::NotSupported);
        QTest::newRow("not a system text") << "a name.txt" << "a name.txt";
    }
    void systemReasonsInChinese()
    {
        QFETCH(QString, detail);
        QFETCH(QString, words);
        QCOMPARE(QString::fromStdString(ChineseSystemReason(detail.toStdString())), words);
        // The same detail goes through the Packer's text, which must put its own lead-in before
        // exactly the same words, also for details that stay untranslated.
        PackIssue packIssue{{"/in/a.txt"}, PackIssueKind::CannotOpen, detail.toStdString()};
        QCOMPARE(QString::fromStdString(ChineseReason(packIssue)), "无法打开: " + words);
    }

    // Every kind the engine reports has its Chinese words; only the system's detail stays as given.
    void everyIssueKindInChinese()
    {
        const QRegularExpression latin("[A-Za-z]");
        // The loop reaches every kind only while the values run from 0 without gaps and JobFailed
        // stays the last; a new kind belongs before it.
        for (int kind = 0; kind <= int(UnpackIssueKind::JobFailed); ++kind) {
            // The detail is left empty so that no system text can bring Latin letters into the
            // check below.
            const QString text = QString::fromStdString(ChineseIssueText({"/in/a.zub", "x", UnpackIssueKind(kind), {}}));
            QVERIFY2(!text.isEmpty() && text != QStringLiteral("未知问题"), qPrintable(QString::number(kind)));
            // Zubri, GBK and %XX are the Latin words allowed. They are removed from a copy,
            // because remove changes the string it is called on and the failure message needs the
            // whole text.
            QVERIFY2(!QString(text).remove("Zubri").remove("GBK").remove("%XX").contains(latin), qPrintable(text));
        }
        QCOMPARE(ChineseIssueText({"/in/a.zub", "x", UnpackIssueKind::WriteFailed, platform::ErrorOf(platform::ErrorCode::NoSpace).text}),
                 std::string("写入失败: 磁盘空间不足"));
        QCOMPARE(ChineseIssueText({"/in/a.zub", "x", UnpackIssueKind::FolderNotMade, "/in/a: " + platform::ErrorOf(platform::ErrorCode::ReadOnly).text}),
                 std::string("无法创建文件夹: /in/a: 文件系统是只读的"));
        // The detail holds two byte counts, needed and limit. 4294967295 is one byte short of 4096
        // MiB and must show as 4096, not be cut to 4095; 1073741824 is exactly 1024 MiB.
        QCOMPARE(ChineseIssueText({"/in/a.zub", "x", UnpackIssueKind::DictionaryOverLimit, "4294967295 1073741824"}),
                 std::string("字典需要 4096 MiB 内存, 超过上限 1024 MiB"));
    }
};

// Creates a QCoreApplication without any GUI, which defaultSettings needs for applicationDirPath.
QTEST_GUILESS_MAIN(UnpackerLogicTest)
#include "UnpackerLogicTest.moc"
