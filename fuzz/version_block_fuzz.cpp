// The version block reader on a file of arbitrary bytes: no read outside the file, and a block read has four
// version parts and a company name no longer than the file.
#include <string>

#include "foundation/Producer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Versionresource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::ScratchPath("executable");
    fuzz::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    const std::optional<VersionResource> block = ReadVersionResource(path);
    if (block) {
        fuzz::Check(block->version.size() == version_block::kVersionParts, "a block holds four version parts");
        fuzz::Check(block->company.size() <= size, "the company name lies inside the file");
    }
    // What the program makes of it: the eight-bit version, and its name for the company.
    Producer producer;
    producer.ReadVersionInfo(path);
    fuzz::Check(producer.Version().size() == (block ? version_block::kVersionParts : 0), "the version has four parts");
    producer.Name();
    return 0;
}
