/*
 * Builds a record naming only model and firmware version, and compares two records on the four
 * fields that mark a changed camera.
 */
#include "camera/Tolvikcamera.h"

TolvikCamera TolvikCamera::ForModel(uint32_t model, uint32_t version) {
    TolvikCamera record;
    record.model = model;
    record.version = version;
    return record;
}

bool TolvikCamera::Differs(const TolvikCamera& a, const TolvikCamera& b) {
    return a.model != b.model || a.version != b.version || a.procVersion != b.procVersion ||
           a.netVersion != b.netVersion;
}
