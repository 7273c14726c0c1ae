// The packing engine: measures the inputs of a job, writes its archive(s) and reports progress.
// Runs on one worker thread; knows nothing of windows.
#pragma once

#include "packer/ArchiveOutputStream.h"
#include "packer/PackJob.h"

#include <cstdint>
#include <string>

namespace zubri {

// The body of a job's worker thread. Ends with OnJobFinished, whatever happened.
void RunPackJob(CPackJob& job);
// Mode 1: all inputs into job.outputPath.
void PackSingleArchive(CPackJob& job);
// Mode 4: one archive per input, written into job.baseFolder.
void PackEachItem(CPackJob& job);
void PackItemArchive(CPackJob& job, std::string& input, const std::string& archivePath);

// An input path as the job stores it: trailing slashes dropped, and a path that ends in "." or ".."
// resolved to the folder it names, so that "." packs under the folder's own name.
std::string NormalizedInputPath(const std::string& path);

// Adds the size of the file at path, or of every file below the folder at path, to total.
void SumInputSizes(const std::string& path, uint64_t& total);

// The first 14 bytes of the header: signature, version, ad page ID, user ID.
void WriteArchiveHeader(ArchiveOutputStream& stream, const CPackJob& job);
// Name length and name bytes.
void WriteEntryName(const std::string& name, ArchiveOutputStream& stream);
void WriteEndMarker(ArchiveOutputStream& stream);

// Records an item the job leaves out, with the reason, for the user.
void ReportLeftOut(CPackJob& job, const std::string& path, CPackIssueKind kind, const std::string& detail = {});

// Called by the entry compressor after each encoder block with the current file's encoded bytes.
void ReportPackProgress(CPackJob& job, uint64_t entryBytes);

// The archive name an item of a mode-4 job gets: a folder its whole name, a file its name up to the
// first dot (the whole name when it holds none).
std::string ItemArchiveName(const std::string& itemPath, bool isFolder);

// The text of the overwrite question and its caption.
inline constexpr const char* kOverwriteQuestion = "文件已存在是否覆盖";
inline constexpr const char* kOverwriteCaption = "文件存在提示";

} // namespace zubri
