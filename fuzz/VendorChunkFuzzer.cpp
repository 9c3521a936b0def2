// The vendor-chunk search of AVI files copied to the PC: the chunks behind
// the RIFF chunk ("gps1", "gsrh", "gsr1", "iqdh", "iqd1", "kvh1") are found
// and decoded without reading outside the file, whatever the sizes say.
#include "container/KVAVICodec.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::ScratchFile file("orb-fuzz-vendor");
    file.Replace({data, size});
    KVAVICodec codec;
    if (codec.Open(file.path(), 0) != 0) return 0;

    const std::vector<uint8_t> gps = codec.GetGPS();
    FUZZ_CHECK(gps.size() <= size);
    for (const GpsSample& sample : DecodeGpsSamples(gps)) {
        sample.Latitude();
        sample.Longitude();
        sample.SpeedKmh();
    }
    GSensorHead gsensorHead;
    const std::vector<uint8_t> gsensor = codec.GetGSensor(gsensorHead);
    FUZZ_CHECK(gsensor.size() <= size);
    IQHead iqHead;
    const std::vector<uint8_t> iq = codec.GetIQ(iqHead);
    FUZZ_CHECK(iq.size() <= size);
    const std::vector<uint8_t> header = codec.GetHeader();
    FUZZ_CHECK(header.size() <= size);
    if (const std::optional<VendorHeader> decoded = VendorHeader::Decode(header)) {
        const auto encoded = decoded->Encode();
        FUZZ_CHECK(std::equal(encoded.begin(), encoded.end(), header.begin()));
    }
    codec.Close();
    return 0;
}
