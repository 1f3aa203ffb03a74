#pragma once
// Status codes of the platform layer. Every platform operation returns an OSStatus: 0 is
// success, anything else names the failure.
#include <cstdint>

namespace platform {

using OSStatus = int32_t;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;        ///< bad argument: null handle, size, time, tempo
inline constexpr OSStatus fnfErr = -43;          ///< file not found
inline constexpr OSStatus dupFNErr = -48;        ///< file exists and the erase flag was not given
inline constexpr OSStatus ioErr = -36;           ///< reading or writing failed
inline constexpr OSStatus memFullErr = -108;     ///< a size limit was exceeded
inline constexpr OSStatus dskFulErr = -34;       ///< no space left for the file (disk or quota full)
inline constexpr OSStatus vLckdErr = -46;        ///< the volume is read-only
inline constexpr OSStatus permErr = -54;         ///< no permission to write the file or its folder
inline constexpr OSStatus dirNFErr = -120;       ///< the folder of the file does not exist

}  // namespace platform
