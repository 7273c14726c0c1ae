// Extraction benchmark. Packs about SIZE MiB of sample files (default 100) with the Packer's engine,
// then measures in one run, as ratios against their baselines:
//   speed      extraction of the whole archive with one decoder against bare LzmaDec decoding of the
//              same streams from memory (goal: at least 0.95), and with one decoder per processor
//              against one decoder
//   memory     peak resident memory an extraction adds in a fresh process, with one decoder against
//              the largest dictionary the decoder allocates plus its 1 MiB input buffer (goal: near
//              1), and with one decoder per processor against the bound
//              decoders x (largest dictionary + input buffer) + 16 MiB (goal: below it)
//   re-extract first extraction against extracting again over it, every file existing (goal: 20+)
//
//   unpack_bench [SIZE_MIB [WORK_FOLDER]]
#include "archive/ArchiveFormat.h"
#include "packer/PackEngine.h"
#include "platform/Platform.h"
#include "unpacker/ArchiveInput.h"
#include "unpacker/UnpackEngine.h"

#include <lzma/LzmaDec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text-like bytes (words of a random vocabulary) with a share of random binary runs.
std::vector<uint8_t> SampleFile(size_t size, std::mt19937& random)
{
    static const std::vector<std::string> vocabulary = [] {
        std::mt19937 words(42);
        std::vector<std::string> list;
        for (int i = 0; i < 3000; ++i) {
            std::string word;
            const int length = 2 + static_cast<int>(words() % 9);
            for (int j = 0; j < length; ++j) word += static_cast<char>('a' + words() % 26);
            list.push_back(word + (words() % 12 == 0 ? ".\n" : " "));
        }
        return list;
    }();
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        if (random() % 400 == 0) {
            for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(random()));
        } else {
            const std::string& word = vocabulary[random() % vocabulary.size()];
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
    }
    bytes.resize(size);
    return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A few large files and many small ones.
void MakeSources(const fs::path& folder, size_t totalMiB)
{
    std::mt19937 random(7);
    fs::create_directories(folder / "small");
    const size_t total = totalMiB << 20;
    size_t made = 0;
    for (int i = 0; made < total * 7 / 10; ++i) {
        const size_t size = std::min<size_t>(10u << 20, total * 7 / 10 - made);
        WriteFile(folder / ("large" + std::to_string(i) + ".dat"), SampleFile(size, random));
        made += size;
    }
    for (int i = 0; made < total; ++i) {
        const size_t size = std::min<size_t>(20000 + random() % 200000, total - made);
        WriteFile(folder / "small" / ("file" + std::to_string(i) + ".txt"), SampleFile(size, random));
        made += size;
    }
}

struct Stream {
    std::array<uint8_t, 5> properties{};
    std::vector<uint8_t> packed;
    uint64_t unpackedSize = 0;
};

// Every file record's stream, read into memory; largestDictionary is what the decoder allocates
// for the largest of them (the dictionary, but no more than the file).
std::vector<Stream> ReadStreams(const std::string& archivePath, uint64_t& largestDictionary)
{
    auto opened = zubri::platform::OpenForReading(archivePath);
    zubri::ArchiveInput input(opened.file);
    uint8_t header[zubri::archive::kHeaderSize];
    input.ReadExact(header, sizeof header);
    std::vector<Stream> streams;
    zubri::EntryRecord record;
    largestDictionary = 0;
    while (zubri::ReadEntryRecord(input, record) == zubri::RecordStatus::Entry) {
        if (record.kind != zubri::archive::kKindFile) continue;
        Stream stream;
        stream.properties = record.fields.properties;
        stream.unpackedSize = record.fields.unpackedSize;
        stream.packed.resize(record.fields.packedSize);
        input.ReadExact(stream.packed.data(), stream.packed.size());
        const uint64_t dictionary = zubri::archive::LoadLE<uint32_t>(stream.properties.data() + 1);
        largestDictionary = std::max(largestDictionary, std::min(dictionary, std::max<uint64_t>(stream.unpackedSize, 4096)));
        streams.push_back(std::move(stream));
    }
    return streams;
}

void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {Alloc, Free};

// Bare LzmaDec: every stream decoded from memory into one output buffer.
double BareDecodeSeconds(const std::vector<Stream>& streams)
{
    uint64_t largest = 0;
    for (const Stream& s : streams) largest = std::max(largest, s.unpackedSize);
    std::vector<uint8_t> output(largest);
    const auto start = Clock::now();
    for (const Stream& s : streams) {
        SizeT outSize = s.unpackedSize;
        SizeT inSize = s.packed.size();
        ELzmaStatus status;
        const SRes result = LzmaDecode(output.data(), &outSize, s.packed.data(), &inSize, s.properties.data(), 5,
                                       LZMA_FINISH_ANY, &status, &g_alloc);
        if (result != SZ_OK || outSize != s.unpackedSize) {
            std::fprintf(stderr, "bare decoding failed\n");
            std::exit(1);
        }
    }
    return Seconds(start);
}

// One mode-5 job over the archive, which must lie in `folder`; returns its seconds.
double ExtractSeconds(const std::string& archivePath, size_t& untouched, unsigned decoders)
{
    zubri::UnpackJob job;
    job.decoders = decoders;
    job.mode = zubri::kModeOneHere;
    job.archives = {archivePath};
    const auto start = Clock::now();
    if (!zubri::BeginUnpackJob(job)) std::exit(1);
    zubri::RunUnpackJob(job);
    const double seconds = Seconds(start);
    if (job.result.issues.size() != job.result.filesLeftUntouched) {
        std::fprintf(stderr, "extraction failed\n");
        std::exit(1);
    }
    untouched = job.result.filesLeftUntouched;
    return seconds;
}

// The peak resident memory of this process so far (VmHWM), in bytes.
uint64_t PeakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// What an extraction adds to the peak resident memory of a fresh process, in bytes.
uint64_t ExtractionPeakInChild(const char* self, const std::string& archivePath, unsigned decoders)
{
    const std::string command = std::string(self) + " --extract '" + archivePath + "' " + std::to_string(decoders);
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long added = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%llu", &added) != 1) std::exit(1);
    ::pclose(pipe);
    return added;
}

std::string Copy(const std::string& archivePath, const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path copy = folder / "bench.zub";
    fs::copy_file(archivePath, copy);
    return copy.string();
}

} // namespace

int main(int argc, char** argv)
{
    // Child modes for the memory measurement.
    if (argc == 4 && std::string(argv[1]) == "--extract") {
        const uint64_t before = PeakResident();
        size_t untouched = 0;
        ExtractSeconds(argv[2], untouched, static_cast<unsigned>(std::stoul(argv[3])));
        std::printf("%llu\n", static_cast<unsigned long long>(PeakResident() - before));
        return 0;
    }

    const size_t sizeMiB = argc > 1 ? std::stoul(argv[1]) : 100;
    const fs::path work = fs::path(argc > 2 ? argv[2] : fs::temp_directory_path().string()) / "zubri-unpack-bench";
    fs::remove_all(work);
    fs::create_directories(work);

    std::printf("making %zu MiB of sample files and packing them...\n", sizeMiB);
    std::fflush(stdout);
    MakeSources(work / "src", sizeMiB);
    zubri::PackJob pack;
    pack.mode = zubri::kModeSingleArchive;
    pack.inputs = {(work / "src").string()};
    pack.baseFolder = work.string() + "/";
    pack.outputPath = (work / "bench.zub").string();
    auto packStart = Clock::now();
    const zubri::platform::CancelRequest never;
    zubri::PackRun packRun(pack, never);
    zubri::RunPackJob(packRun);
    std::printf("packed %llu bytes into %llu in %.1f s\n", static_cast<unsigned long long>(packRun.totalSize),
                static_cast<unsigned long long>(fs::file_size(pack.outputPath)), Seconds(packStart));

    uint64_t largestDictionary = 0;
    const std::vector<Stream> streams = ReadStreams(pack.outputPath, largestDictionary);

    // Speed: best of three of each, interleaved.
    const unsigned processors = zubri::platform::ProcessorCount();
    double bare = 1e9, ours = 1e9, all = 1e9, again = 1e9, first = 1e9;
    for (int round = 0; round < 3; ++round) {
        bare = std::min(bare, BareDecodeSeconds(streams));
        std::string archive = Copy(pack.outputPath, work / "out");
        size_t untouched = 0;
        const double seconds = ExtractSeconds(archive, untouched, 1);
        ours = std::min(ours, seconds);
        first = std::min(first, seconds);
        again = std::min(again, ExtractSeconds(archive, untouched, 1));
        if (untouched != streams.size()) {
            std::fprintf(stderr, "re-extraction did not find every file\n");
            return 1;
        }
        archive = Copy(pack.outputPath, work / "out");
        all = std::min(all, ExtractSeconds(archive, untouched, 0));
    }
    const double mib = static_cast<double>(packRun.totalSize) / (1 << 20);
    std::printf("\nspeed       bare LzmaDec %.1f MiB/s, extraction with one decoder %.1f MiB/s: ratio %.3f (goal >= 0.95)\n",
                mib / bare, mib / ours, bare / ours);
    std::printf("            with %u decoders %.1f MiB/s: ratio %.2f to one decoder\n", processors, mib / all, ours / all);

    const uint64_t perDecoder = largestDictionary + (1u << 20);
    std::string archive = Copy(pack.outputPath, work / "out");
    const uint64_t added = ExtractionPeakInChild(argv[0], archive, 1);
    std::printf("memory      one decoder adds %.1f MiB at its peak; largest dictionary + input buffer %.1f MiB: "
                "ratio %.2f (goal near 1)\n",
                static_cast<double>(added) / (1 << 20), static_cast<double>(perDecoder) / (1 << 20),
                static_cast<double>(added) / static_cast<double>(perDecoder));
    archive = Copy(pack.outputPath, work / "out");
    const uint64_t addedAll = ExtractionPeakInChild(argv[0], archive, 0);
    const uint64_t bound = processors * perDecoder + (16u << 20);
    std::printf("            %u decoders add %.1f MiB; bound %u x %.1f + 16 MiB = %.1f MiB: ratio %.2f (goal <= 1)\n",
                processors, static_cast<double>(addedAll) / (1 << 20), processors,
                static_cast<double>(perDecoder) / (1 << 20), static_cast<double>(bound) / (1 << 20),
                static_cast<double>(addedAll) / static_cast<double>(bound));
    std::printf("re-extract  first %.3f s, again over it %.3f s: ratio %.1f (goal >= 20)\n", first, again,
                first / again);
    fs::remove_all(work);
    return 0;
}
