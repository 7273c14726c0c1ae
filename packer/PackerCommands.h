// What both Packer windows (Qt on Linux, Win32 on Windows) do with the user's choice, and what their
// status line says while a job runs. Plain C++: the windows only show it.
#pragma once

#include "packer/PackJob.h"
#include "packer/ProgressEstimate.h"

#include <chrono>
#include <string>
#include <vector>

namespace zubri {

// The IDs every archive of the Packer carries.
inline constexpr int32_t kPackerUserId = 6;
inline constexpr int32_t kPackerAdPageId = 8;

// "压缩文件", a drop and the command line: the items in the given order, the folder of the first, and the
// proposed archive in that folder, named after the first item that gets into it (a file the job leaves
// out, such as one named "c:d.txt", must not name it; the first of all when none does). Where that
// archive would be one of the items ("a.zub" packed again), "a (2).zub" or the next number not taken.
void FillJobWithItems(PackJob& job, const std::vector<std::string>& paths);
// "压缩文件夹": the folder alone, and the proposed archive beside it under the chooser's name for it.
void FillJobWithFolder(PackJob& job, const std::string& folder, const std::string& displayName);
// "批量压缩…": every item of the folder whose name does not begin with ".", in listing order, each into an
// archive of its own in that folder. Writes the pattern and every name to the debug output.
void FillJobWithEachItemOf(PackJob& job, const std::string& folder);
// Just before the job starts: a mode-1 job's base folder is the folder of its first input.
void PrepareJobStart(PackJob& job);

// What the file manager shows once a job has ended: nothing when no archive was written or the job was
// cancelled; the base folder after "批量压缩…" (one archive per item); else the archive, selected.
enum class FileManagerAfterJob { Nothing, OpenBaseFolder, ShowArchive };
FileManagerAfterJob FileManagerAfter(const PackResult& result, int32_t mode);

// The host name the home-page note ends with: "www.zubri.example" of "http://www.zubri.example/x".
std::string HostOf(const std::string& url);

// What the line above the bar says while a job runs: "正在压缩 photos/a.jpg   速度 3.2 MB/s   剩余 0:42",
// and the percentage beside the bar. Kept on the window's thread; fed with the engine's reports.
class PackingStatus {
public:
    using Clock = std::chrono::steady_clock;
    // The line changes at most this often while a job runs.
    static constexpr auto kInterval = std::chrono::milliseconds(250);

    void Start(const std::string& baseFolder, Clock::time_point now);
    // The percentage to show for a report: never back within a job, never beyond 100 (a file that grew
    // after it was measured, or a late report of a left-out file).
    int ShownPercent(int reported);
    // A file is being encoded: it is named below the base folder (its own name when outside it). True
    // for the job's first file, which is shown at once.
    bool EntryStarted(const std::string& path);
    void BytesDone(uint64_t done, uint64_t total, Clock::time_point now);

    // Whether an update not forced may show now; Shown records that the line was shown.
    bool Due(Clock::time_point now) const { return now - lastShown_ >= kInterval; }
    void Shown(Clock::time_point now) { lastShown_ = now; }

    const std::string& Entry() const { return entry_; }   // "" before the first file
    std::string Lead() const;                              // "正在压缩 "
    std::string Numbers() const;                           // "   速度 3.2 MB/s   剩余 0:42", or less, or ""
    // The line with the entry as the window fits it (cut in the middle, its separators the system's).
    std::string Line(const std::string& shownEntry) const;

private:
    std::string baseFolder_;
    std::string entry_;
    int shownPercent_ = -1;
    ProgressEstimate estimate_;
    Clock::time_point lastShown_{};
};

} // namespace zubri
