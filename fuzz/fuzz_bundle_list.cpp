// A bundle's file list and its signature file as any bytes: the list parse, and the signature
// check against a fixed key, which no input made here can satisfy.
#include "FuzzSupport.h"
#include "update/BundleSignature.h"

using namespace tessal::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)parseBundleFileList(bytes);
    // The first line break splits the input into a message and a signature file.
    const qsizetype split = bytes.indexOf('\n');
    const QByteArrayView message = split < 0 ? bytes : bytes.first(split);
    const QByteArrayView signature = split < 0 ? QByteArrayView() : bytes.sliced(split + 1);
    if (verifyMinisign(message, signature, buildPublicKey())) std::abort();
    return 0;
}
