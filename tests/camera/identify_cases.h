// Identification cases as golden request logs: what a camera reports and every register request it then sees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/camera/param_client.h"

struct CameraFacts {
    uint16_t model = 5800;        // page 3 register 122
    uint16_t variant = 0;         // register 98
    uint16_t firmware = 62000;    // register 123
    uint16_t capability = 5;      // register 118
    bool largeBlocks = false;     // page 0 register 6 reads 725
    bool miniCamera = false;      // register 26 reads 0xAAAA
    bool dropModelReply = false;  // the read of register 122 gets no answer
};

struct RecordWords {
    unsigned model, version, capabilityCode;
    bool hardwareVersions;  // processor and network versions read, else 0
    unsigned miniCamera, baseModel, modelEndsIn5, modelEndsIn55, multisensor, model9680, model5830;
};

struct IdentifyCase {
    const char* what;
    CameraFacts camera;
    std::vector<std::string> requests;
    RecordWords record;
    unsigned blockSize = 1450;
    Refusal refusal = Refusal::none;
    const char* text = "";
};

// The repeat register before identification: 3 packets of 500 ms.
inline constexpr int kRepeatSeed = 3 * 4096 + 50;
inline constexpr uint16_t kProcVersion = 300;
inline constexpr uint16_t kNetVersion = 200;

const std::vector<IdentifyCase>& IdentifyCases();
