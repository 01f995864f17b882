// Compression and expansion speed of the table-driven codec beside the
// bit-by-bit reference, on console-like text and on random bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "huff_reference.h"
#include "huffman.h"

using Bytes = std::vector<std::uint8_t>;
constexpr int MESSAGE_LENGTH = 2560;

// Lines as a server prints them for status and say commands, with varying
// names and numbers.
static Bytes ConsoleText(unsigned seed)
{
	static const char *const NAMES[] = {"Ranger", "unnamed",   "Visor", "Phantom",
	                                    "grunt",  "Bitterman", "Sarge", "doom_guy"};
	std::mt19937 random(seed);
	std::string text = "map: e1m1\nnum score ping name            address\n";
	char line[128];
	while (text.size() < MESSAGE_LENGTH) {
		unsigned r = random();
		if (r % 3 == 0)
			(void)std::snprintf(line, sizeof(line), "%3u %5u %4u %-15s 192.0.2.%u:%u\n",
			                    r % 16, r % 200, r % 300, NAMES[r % 8], r % 255,
			                    27000 + r % 999);
		else
			(void)std::snprintf(line, sizeof(line), "%s: gg, %u frags left\n",
			                    NAMES[r % 8], r % 50);
		text += line;
	}
	return Bytes(text.begin(), text.begin() + MESSAGE_LENGTH);
}

static Bytes RandomBytes(unsigned seed)
{
	std::mt19937 random(seed);
	Bytes bytes(MESSAGE_LENGTH);
	for (std::uint8_t &byte : bytes)
		byte = static_cast<std::uint8_t>(random());
	return bytes;
}

// Many different messages in turn, as a console sees them: the same one over
// and over would let the branch predictor learn it.
constexpr int MESSAGE_COUNT = 64;

static std::vector<Bytes> Inputs(int kind)
{
	if (huff_root == nullptr)
		BuildHuffTree();
	std::vector<Bytes> inputs;
	for (unsigned seed = 1; seed <= MESSAGE_COUNT; seed++)
		inputs.push_back(kind == 0 ? ConsoleText(seed) : RandomBytes(seed));
	return inputs;
}

// The compressed form even where the stored one would be chosen, so that
// expansion is measured on real codes.
static Bytes CompressedFrame(const Bytes &message)
{
	Bytes frame(HuffFrameCapacity(MESSAGE_LENGTH));
	int length =
	    ReferenceBitStream(message.data(), static_cast<int>(message.size()), frame.data());
	frame.resize(static_cast<std::size_t>(length));
	return frame;
}

template <int (*Compress)(const std::uint8_t *, int, std::uint8_t *)>
static void BM_Compress(benchmark::State &state)
{
	std::vector<Bytes> messages = Inputs(static_cast<int>(state.range(0)));
	Bytes frame(HuffFrameCapacity(MESSAGE_LENGTH));
	std::size_t next = 0;
	for (auto _ : state) {
		const Bytes &message = messages[next++ % MESSAGE_COUNT];
		benchmark::DoNotOptimize(Compress(message.data(), MESSAGE_LENGTH, frame.data()));
	}
	state.SetBytesProcessed(state.iterations() * MESSAGE_LENGTH);
	state.SetLabel(state.range(0) == 0 ? "console text" : "random bytes");
}

template <int (*Expand)(const std::uint8_t *, int, std::uint8_t *, int)>
static void BM_Expand(benchmark::State &state)
{
	std::vector<Bytes> frames;
	for (const Bytes &message : Inputs(static_cast<int>(state.range(0))))
		frames.push_back(CompressedFrame(message));
	Bytes message(MESSAGE_LENGTH);
	std::size_t next = 0;
	for (auto _ : state) {
		const Bytes &frame = frames[next++ % MESSAGE_COUNT];
		benchmark::DoNotOptimize(Expand(frame.data(), static_cast<int>(frame.size()),
		                                message.data(), MESSAGE_LENGTH));
	}
	state.SetBytesProcessed(state.iterations() * MESSAGE_LENGTH);
	state.SetLabel(state.range(0) == 0 ? "console text" : "random bytes");
}

// What zqterm pays at its first command, when it builds the code tables.
static void BM_BuildHuffTree(benchmark::State &state)
{
	while (state.KeepRunning()) {
		BuildHuffTree();
		benchmark::DoNotOptimize(huff_root);
	}
}

BENCHMARK(BM_BuildHuffTree)->Name("BuildHuffTree");
BENCHMARK(BM_Compress<HuffCompress>)->Name("HuffCompress")->Arg(0)->Arg(1);
BENCHMARK(BM_Compress<ReferenceCompress>)->Name("ReferenceCompress")->Arg(0)->Arg(1);
BENCHMARK(BM_Expand<HuffExpand>)->Name("HuffExpand")->Arg(0)->Arg(1);
BENCHMARK(BM_Expand<ReferenceExpand>)->Name("ReferenceExpand")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
