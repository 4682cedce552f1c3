#pragma once

#include "app/IPhoneIAppExport.h"

// Adds copied songs to the desktop's music program (template "TunesMusic").
class IPhoneIMusicExport : public IPhoneIAppExport {
public:
    static constexpr const char* kTemplate = "TunesMusic";
    static constexpr const char* kMimeType = "audio/mpeg";

    IPhoneIMusicExport();
};
