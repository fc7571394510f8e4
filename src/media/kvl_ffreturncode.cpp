/*
 * Turns a result code into its text by using the code as the index of a fixed table.
 */
#include "media/kvl_ffreturncode.h"

namespace kvl::ffdec {

// The order must follow ReturnCode: VideoEnd is 5, so "Video end reached" has to stay the sixth
// entry.
const char* const errorMessageArray[returnCodeCount] = {
    "Ok",
    "Codec generic error",
    "Format is not supported",
    "No video stream found",
    "Codec unsupported",
    "Video end reached",
    "Frame action error",
    "Decoder generic error",
    "Encoder generic error",
    "Frame buffer is empty",
    "Memory error",
    "Not initialized",
    "Generic error",
    "File open error",
    "Incorrect arguments",
    "Already initialized",
    "File write error",
    "No media stream found",
    "No frame",
};

const char* getErrorMessage(ReturnCode code)
{
    const int i = static_cast<int>(code);
    return i >= 0 && i < returnCodeCount ? errorMessageArray[i] : "Unknown error";
}

} // namespace kvl::ffdec
