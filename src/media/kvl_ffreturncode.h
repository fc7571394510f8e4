#pragma once
// Result codes of the FFmpeg file decoder and its packet queues: small integers
// that index one message table. Plain values, usable from any thread.
namespace kvl::ffdec {

// The values are stable: clients store them (the unpacker's last result) and
// compare them with these names.
enum ReturnCode : int {
    Ok = 0,
    CodecGenericError = 1,
    FormatUnsupported = 2,
    NoVideoStream = 3, // neither a video nor an audio stream
    CodecUnsupported = 4,
    VideoEnd = 5,
    FrameActionError = 6,
    DecoderGenericError = 7,
    EncoderGenericError = 8,
    FrameBufferEmpty = 9,
    MemoryError = 10,
    NotInitialized = 11,
    GenericError = 12, // the audio decoder refused a packet
    FileOpenError = 13,
    IncorrectArguments = 14,
    AlreadyInitialized = 15,
    FileWriteError = 16,
    NoMediaStream = 17,
    NoFrame = 18, // the video decoder took a packet and gave no picture yet
};

// Number of entries of errorMessageArray.
inline constexpr int returnCodeCount = 19;

extern const char* const errorMessageArray[returnCodeCount];

// The table's text; "Unknown error" for a value outside it.
const char* getErrorMessage(ReturnCode code);
inline bool isOk(ReturnCode code)
{
    return code == Ok;
}
inline bool isError(ReturnCode code)
{
    return code != Ok;
}

} // namespace kvl::ffdec
