/*
 * Points the call table at the libfaad2 functions linked into the program, in the struct's member
 * order, so the result is never null.
 */
#include "decoders/FaadLibrary.h"

namespace zorvi::audio {

const FaadLibrary* Faad() {
    static const FaadLibrary linked{NeAACDecOpen,
                                    NeAACDecGetCurrentConfiguration,
                                    NeAACDecSetConfiguration,
                                    NeAACDecInit,
                                    NeAACDecDecode,
                                    NeAACDecClose};
    return &linked;
}

}  // namespace zorvi::audio
