// Every fuzz target defines the libFuzzer entry point; ReplayMain.cpp turns
// the same target into a plain program that replays files and folders.
#ifndef TESSARINE_FUZZ_FUZZTARGET_H
#define TESSARINE_FUZZ_FUZZTARGET_H

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
