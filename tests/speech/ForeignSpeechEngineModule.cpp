// A speech engine module as another build of the program made it: the same
// entry symbol, a table laid out otherwise, and that build's stamp.
#include <cstdint>

namespace {
struct OtherTable {
    std::uintptr_t version;
    void* parts[2];
};
} // namespace

extern "C" __attribute__((used, section(".quillorbit.abi"))) const char quillorbitModuleAbi[] = "0.9.0-0123456789abcdef";

extern "C" __attribute__((visibility("default"))) const OtherTable* quillorbitSpeechEngineModule(void*)
{
    static const OtherTable table{7, {nullptr, nullptr}};
    return &table;
}
