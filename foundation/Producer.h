// Producer: the company name and file version from the running executable's version block.
#pragma once

#include <vector>

#include "foundation/Sysutils.h"

class Producer {
public:
    // Reads the running executable's version block; Exception "GetModuleFileName" when its path is unknown.
    Producer();

    // Fills the version and the company from the executable at path; whatever cannot be read stays empty.
    void ReadVersionInfo(const AnsiString& path);
    // True when the company is the maker, apart from letter case.
    bool IsMaker() const;
    // "TL" for the maker itself, otherwise the company (possibly empty).
    AnsiString Name() const;
    // The four version numbers, each cut to 8 bits; empty when there is no version.
    std::vector<unsigned char> Version() const { return version_; }
    const AnsiString& Company() const { return company_; }

private:
    AnsiString makerName_;
    std::vector<unsigned char> version_;
    AnsiString company_;
};
