// Packing jobs filled the way the Packer fills them, with its IDs (ad page 8, user 6).
#pragma once

#include "packer/PackJob.h"
#include "platform/Platform.h"

#include <string>
#include <vector>

namespace zubri::testing {

// A mode-1 job as the Packer fills it: the base folder is the first input's folder.
inline PackJob SingleArchiveJob(const std::vector<std::string>& inputs, const std::string& output,
                                 IPackObserver* observer)
{
    PackJob job;
    job.mode = kModeSingleArchive;
    job.inputs = inputs;
    job.outputPath = output;
    job.baseFolder = platform::FolderOf(inputs.front());
    job.adPageId = 8;
    job.userId = 6;
    job.observer = observer;
    return job;
}

// A mode-4 job over the items of a folder, names beginning with a dot skipped.
inline PackJob EachItemJob(const std::string& folder, IPackObserver* observer)
{
    PackJob job;
    job.mode = kModeEachItem;
    job.baseFolder = folder + "/";
    for (const std::string& name : platform::ListFolder(folder).names)
        if (name[0] != '.') job.inputs.push_back(job.baseFolder + name);
    job.adPageId = 8;
    job.userId = 6;
    job.observer = observer;
    return job;
}

} // namespace zubri::testing
