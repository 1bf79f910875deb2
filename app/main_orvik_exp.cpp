// Entry point of orvik-exp; the front end lives in the app library. Its streams are coded
// by the PPM* engine.
#include <memory>

#include "app/command_dispatch.h"
#include "app/exp_operations.h"
#include "app/exp_solid_body_coder.h"
#include "app/exp_thread_coder.h"
#include "app/program_entry.h"
#include "app/solid_rewrite.h"
#include "archive/exp_stream_coder.h"
#include "base/program_kind.h"
#include "ppmii/range_coder.h"
#include "ppmstar/ppm_engine.h"
#include "ppmstar/presets.h"

namespace {

// The engine as the stream coder drives it: the stream's tag names its preset. Between
// streams it keeps its fixed tables, so a file of many short streams does not allocate and
// fault them in for each.
class PpmStarStream {
public:
    void start(int windowLog, int64_t length, int scanDepth, uint8_t tag) {
        engine->startEngine(windowLog, uint64_t(length), scanDepth, presetForTag(tag));
    }
    void encodeSymbol(RangeCoder& coder, uint8_t symbol) { engine->encodePpmSymbol(coder, symbol); }
    uint8_t decodeSymbol(RangeCoder& coder) { return engine->decodePpmSymbol(coder); }
    void append(uint8_t symbol) { engine->appendSymbol(symbol); }
    void release() { engine->releaseWindow(); }

private:
    std::unique_ptr<PpmEngine> engine = std::make_unique<PpmEngine>();  // large: on the heap
};

}  // namespace

int main(int argc, char** argv) {
    programKind = ProgramKind::OrvikExp;
    setExpStreamCoderFactory([] { return std::unique_ptr<ExpStreamCoder>(new EngineStreamCoder<PpmStarStream>()); });
    static const ExpSolidBodyCoder solidBodies;
    setSolidBodyCoder(&solidBodies);
    EngineOperations engine;
    engine.addFiles = &addFilesExp;
    engine.extractFiles = &extractFilesExp;
    engine.testFiles = &testFilesExp;
    engine.keepSolidUnits = &keepSolidUnits;
    return runProgram(argc, argv, engine);
}
