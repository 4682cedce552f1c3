#pragma once

#include "app/IPhoneIAppExport.h"

// Adds copied pictures to the desktop's photo program (template "PicturePhoto").
class IPhoneIPictureExport : public IPhoneIAppExport {
public:
    static constexpr const char* kTemplate = "PicturePhoto";
    static constexpr const char* kMimeType = "image/jpeg";

    IPhoneIPictureExport();
};
