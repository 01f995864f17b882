// bagscan --json, and archives read from standard input with "-".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "error_stream.h"
#include "pack_writer.h"
#include "process.h"
#include "temp_dir.h"
#include "util.h"

namespace
{

struct Streams {
	std::string output;
	std::string errors;
	int status;
};

Streams Scan(const std::vector<std::string> &arguments)
{
	std::string errors;
	Outcome outcome = RunSplit(BAGSCAN_PATH, arguments, &errors);
	return {outcome.output, errors, outcome.status};
}

std::string Crc(const std::string &bytes, std::size_t from, std::size_t count)
{
	return std::to_string(
	    CrcOfBlock(reinterpret_cast<const std::uint8_t *>(bytes.data() + from), count));
}

// The object's first line, up to the members.
std::string Opening(const std::string &file, std::size_t size, int entries, const std::string &crc)
{
	return "{\"file\": \"" + file + "\", \"size\": " + std::to_string(size) +
	       ", \"entries\": " + std::to_string(entries) + ", \"crc\": " + crc +
	       ", \"members\": [";
}

std::string Member(const std::string &name, long long length, long long offset)
{
	return "  {\"name\": " + name + ", \"length\": " + std::to_string(length) +
	       ", \"offset\": " + std::to_string(offset) + "}";
}

std::string Hex(const std::string &bytes)
{
	std::string hex;
	for (unsigned char c : bytes) {
		char two[3];
		(void)std::snprintf(two, sizeof(two), "%02x", c);
		hex += two;
	}
	return hex;
}

class BagscanJson : public ::testing::Test
{
      protected:
	std::string directory = MakeTempDir();
	std::string path = directory + "/test.pak";
	void TearDown() override
	{
		RemoveTree(directory);
	}
};

// What the table says of an archive, read back from its lines.
struct Table {
	std::string file;
	long long size = -1;
	int entries = -1;
	unsigned crc = 0;
	struct Row {
		std::string name;
		long long length, offset;
	};
	std::vector<Row> rows;
};

Table ReadTable(const std::string &listing)
{
	Table table;
	std::istringstream lines(listing);
	std::string line;
	std::getline(lines, line);
	std::size_t colon = line.rfind(": ");
	table.file = line.substr(9, colon - 9);
	// ": <size> bytes, <entries> files, header crc <crc>."
	const char *at = line.c_str() + colon + 2;
	char *end = nullptr;
	table.size = std::strtoll(at, &end, 10);
	table.entries = static_cast<int>(std::strtol(end + std::strlen(" bytes, "), &end, 10));
	table.crc = static_cast<unsigned>(
	    std::strtoul(end + std::strlen(" files, header crc "), nullptr, 10));
	for (int heading = 0; heading < 3; heading++)
		std::getline(lines, line);
	while (std::getline(lines, line)) {
		// A name never longer than 56 columns, trailing blanks the padding.
		std::string name = line.substr(0, 56);
		name.erase(name.find_last_not_of(' ') + 1);
		table.rows.push_back(
		    {name, std::stoll(line.substr(56, 10)), std::stoll(line.substr(66, 10))});
	}
	return table;
}

} // namespace

TEST(BagscanRealData, JsonSaysWhatTheTableSays)
{
	const std::string realdata = REALDATA_DIR;
	if (!std::filesystem::exists(realdata))
		GTEST_SKIP() << "no archives in " << realdata;
	std::vector<std::string> archives;
	for (const auto &file : std::filesystem::directory_iterator(realdata))
		archives.push_back(file.path().string());
	std::sort(archives.begin(), archives.end());
	ASSERT_FALSE(archives.empty());

	std::string array = "[\n";
	for (const std::string &archive : archives) {
		Outcome table_run = RunProgram(BAGSCAN_PATH, {archive});
		ASSERT_EQ(table_run.status, 0) << archive;
		Table table = ReadTable(table_run.output);
		ASSERT_EQ(table.rows.size(), static_cast<std::size_t>(table.entries)) << archive;
		std::string expected = Opening(table.file, static_cast<std::size_t>(table.size),
		                               table.entries, std::to_string(table.crc));
		for (std::size_t i = 0; i < table.rows.size(); i++) {
			const Table::Row &row = table.rows[i];
			// Names of plain ASCII, their JSON strings plain too.
			for (char c : row.name)
				ASSERT_TRUE(c > ' ' && c < 0x7f && c != '"' && c != '\\')
				    << row.name;
			expected += std::string(i == 0 ? "\n" : ",\n") +
			            Member("\"" + row.name + "\"", row.length, row.offset);
		}
		expected += "\n]}\n";
		Streams json = Scan({"--json", archive});
		EXPECT_EQ(json.output, expected) << archive;
		EXPECT_EQ(json.errors, "");
		EXPECT_EQ(json.status, 0);
		array += (array.size() > 2 ? ",\n" : "") + expected.substr(0, expected.size() - 1);
	}
	// Several: an array of the same objects, --json wherever it stands.
	std::vector<std::string> arguments = archives;
	arguments.push_back("--json");
	Streams all = Scan(arguments);
	EXPECT_EQ(all.output, array + "\n]\n");
	EXPECT_EQ(all.status, 0);
}

TEST_F(BagscanJson, NamesAreJsonStringsWithTheirBytesKeptWhereNotUtf8)
{
	struct Case {
		std::string name;
		std::string json; // the string, and name_hex where there is one
	};
	const std::string FULL(55, 'n');
	const Case cases[] = {
	    {"maps/e1m1.bsp", "\"maps/e1m1.bsp\""},
	    {"", "\"\""},
	    {"with blank  .cfg", "\"with blank  .cfg\""},
	    {"q\"uote\\back", "\"q\\\"uote\\\\back\""},
	    // The short escapes, the others as \u00xx, DEL and the C1 controls too.
	    {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
	    {"\x01\x1b[2J\x1f", "\"\\u0001\\u001b[2J\\u001f\""},
	    {"del\x7f", "\"del\\u007f\""},
	    {"\xc2\x80\xc2\x9b[31m\xc2\x9f", "\"\\u0080\\u009b[31m\\u009f\""},
	    // Valid UTF-8 stays as it is, up to U+10FFFF; U+00A0 is no control.
	    {"caf\xc3\xa9 \xc2\xa0", "\"caf\xc3\xa9 \xc2\xa0\""},
	    {"\xe2\x82\xac\xf0\x9f\x8e\xae\xf4\x8f\xbf\xbf",
	     "\"\xe2\x82\xac\xf0\x9f\x8e\xae\xf4\x8f\xbf\xbf\""},
	    {"rlo\xe2\x80\xaegpj.exe", "\"rlo\xe2\x80\xaegpj.exe\""},
	    // Every byte of no well-formed sequence is one U+FFFD.
	    {"bad\xff", "\"bad\\ufffd\", \"name_hex\": \"626164ff\""},
	    {"\xc3(", "\"\\ufffd(\", \"name_hex\": \"c328\""},
	    {"\xc0\xaf", "\"\\ufffd\\ufffd\", \"name_hex\": \"c0af\""},              // overlong '/'
	    {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\", \"name_hex\": \"e080af\""}, // overlong
	    {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\", \"name_hex\": \"eda080\""}, // surrogate
	    {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\", \"name_hex\": \"f4908080\""},
	    {"cut\xe2\x82", "\"cut\\ufffd\\ufffd\", \"name_hex\": \"637574e282\""},
	    {"\x80x", "\"\\ufffdx\", \"name_hex\": \"8078\""},
	    // Both at once: the string escapes, the hex keeps every byte.
	    {"\n\xfe", "\"\\n\\ufffd\", \"name_hex\": \"0afe\""},
	    // The whole field, with no zero byte after it.
	    {FULL + "\xff", "\"" + FULL + "\\ufffd\", \"name_hex\": \"" + Hex(FULL) + "ff\""},
	};
	std::vector<PackMember> members;
	for (const Case &c : cases)
		members.push_back({c.name, "x"});
	std::string bytes = BuildPack(members);
	WriteFile(path, bytes);
	std::size_t count = std::size(cases);
	std::string expected = Opening(path, bytes.size(), static_cast<int>(count),
	                               Crc(bytes, 12 + count, 64 * count));
	for (std::size_t i = 0; i < count; i++)
		expected += std::string(i == 0 ? "\n" : ",\n") +
		            Member(cases[i].json, 1, 12 + static_cast<long long>(i));
	expected += "\n]}\n";
	Streams run = Scan({path, "--json"});
	EXPECT_EQ(run.output, expected);
	EXPECT_EQ(run.status, 0);
	for (char c : run.output)
		EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7f)
		    << "a raw control byte";

	// The archive's own name follows the same rule.
	std::string odd = directory + "/odd\x1b\xff.pak";
	WriteFile(odd, BuildPack({{"a", "x"}}));
	Streams named = Scan({"--json", odd});
	EXPECT_EQ(named.output.substr(0, named.output.find(", \"size\"")),
	          "{\"file\": \"" + directory + "/odd\\u001b\\ufffd.pak\", \"file_hex\": \"" +
	              Hex(odd) + "\"");
}

TEST_F(BagscanJson, OnATerminalNamesFollowTheTerminalRule)
{
	// Escapes are plain ASCII and stay; an invisible character that would
	// reorder the line is shown as the table shows it.
	WriteFile(path, BuildPack({{"rlo\xe2\x80\xaegpj.exe", "x"}, {"\x1b[2J\xff", "y"}}));
	Child child = StartOnTerminal(BAGSCAN_PATH, {"--json", path}, "C.UTF-8");
	Outcome terminal = FinishProgram(child);
	EXPECT_EQ(terminal.status, 0);
	EXPECT_NE(terminal.output.find(Member("\"rlo???gpj.exe\"", 1, 12)), std::string::npos)
	    << terminal.output;
	EXPECT_NE(terminal.output.find(
	              Member("\"\\u001b[2J\\ufffd\", \"name_hex\": \"1b5b324aff\"", 1, 13)),
	          std::string::npos)
	    << terminal.output;
}

TEST_F(BagscanJson, NumbersOfEveryWidthAndSign)
{
	std::string odd = PackHeaderBytes(12, 192) + PackEntryBytes("neg", -5, -1234567890) +
	                  PackEntryBytes("min", INT32_MIN, INT32_MAX) + PackEntryBytes("0", 0, 0);
	WriteFile(path, odd);
	Streams run = Scan({"--json", path});
	EXPECT_EQ(run.output, Opening(path, odd.size(), 3, Crc(odd, 12, 192)) + "\n" +
	                          Member("\"neg\"", -1234567890, -5) + ",\n" +
	                          Member("\"min\"", INT32_MAX, INT32_MIN) + ",\n" +
	                          Member("\"0\"", 0, 0) + "\n]}\n");
}

TEST_F(BagscanJson, ProblemsGoToStandardErrorAndTheOutputStaysJson)
{
	std::string missing = directory + "/none.pak";
	std::string empty = directory + "/empty.pak";
	std::string junk = directory + "/junk.pak";
	std::string good_bytes = BuildPack({{"b.cfg", "bb"}});
	WriteFile(path, good_bytes);
	WriteFile(empty, PackHeaderBytes(12, 63));
	WriteFile(junk, "PACK!");
	std::string good = Opening(path, good_bytes.size(), 1, Crc(good_bytes, 14, 64)) + "\n" +
	                   Member("\"b.cfg\"", 2, 12) + "\n]}";
	// An archive with no entries is shown as the table shows its summary,
	// and fails the run as it does.
	std::string no_files = Opening(empty, 12, 0, "0") + "]}";
	const std::string MISSING = "*** ERROR: ***\nUnable to open file " + missing + "\n\n";
	const std::string NO_FILES = "*** ERROR: ***\n" + empty + " has no files.\n\n";
	const std::string JUNK = "*** ERROR: ***\n" + junk + " is not a packfile.\n\n";
	struct Case {
		std::vector<std::string> arguments;
		std::string output;
		std::string errors;
		int status;
	};
	const Case cases[] = {
	    // One archive: its object or nothing.
	    {{"--json", missing}, "", MISSING, 1},
	    {{"--json", junk}, "", JUNK, 1},
	    {{empty, "--json"}, no_files + "\n", NO_FILES, 1},
	    // Several: an array of those listed, whatever failed between.
	    {{missing, "--json", path, empty, junk, path},
	     "[\n" + good + ",\n" + no_files + ",\n" + good + "\n]\n",
	     MISSING + NO_FILES + JUNK,
	     1},
	    {{"--json", missing, junk}, "[\n]\n", MISSING + JUNK, 1},
	    {{"--json", path, path}, "[\n" + good + ",\n" + good + "\n]\n", "", 0},
	};
	for (const Case &c : cases) {
		Streams run = Scan(c.arguments);
		EXPECT_EQ(run.output, c.output) << c.arguments[1];
		EXPECT_EQ(run.errors, c.errors) << c.arguments[1];
		EXPECT_EQ(run.status, c.status) << c.arguments[1];
	}
}

TEST_F(BagscanJson, OptionsAroundIt)
{
	const std::string USAGE = "Usage:  bagscan <pakfile>\n"
	                          "        bagscan  -h  to display this help message.\n\n";
	struct Case {
		std::vector<std::string> arguments;
		std::string output;
		int status;
	};
	const Case cases[] = {
	    // No archive but the option: as no argument at all.
	    {{"--json"}, USAGE, 1},
	    {{"--json", "--json"}, USAGE, 1},
	    {{"--json", path, "-h"}, USAGE, 0},
	    // Only the first argument is looked at for these, as before.
	    {{"--version", "--json"}, std::string("bagscan ") + ZQ_VERSION + "\n", 0},
	};
	for (const Case &c : cases) {
		Outcome run = RunProgram(BAGSCAN_PATH, c.arguments);
		EXPECT_EQ(run.output, c.output) << c.arguments.back();
		EXPECT_EQ(run.status, c.status) << c.arguments.back();
	}
	// An archive whose file is named like the option is reached by a path.
	std::string bytes = BuildPack({{"a", "x"}});
	WriteFile(directory + "/--json", bytes);
	ASSERT_EQ(chdir(directory.c_str()), 0);
	Outcome dotted = RunProgram(BAGSCAN_PATH, {"./--json"});
	EXPECT_EQ(dotted.output.rfind("PAK file ./--json: ", 0), 0u) << dotted.output;
	EXPECT_EQ(dotted.status, 0);
}

TEST_F(BagscanJson, ADashReadsTheArchiveFromStandardInput)
{
	std::string bytes = BuildPack({{"maps/e1m1.bsp", "11"}, {"autoexec.cfg", "exec x\n"}});
	WriteFile(path, bytes);
	auto through = [&](const std::string &how, const std::vector<std::string> &arguments,
	                   TerminalSide terminal = TerminalSide::NONE) {
		std::string errors;
		Outcome outcome =
		    RunFromShell(how, path, BAGSCAN_PATH, arguments, &errors, terminal);
		return Streams{outcome.output, errors, outcome.status};
	};
	const std::string PIPE = PIPED_FILE;
	const std::string REDIRECT = REDIRECTED_FILE;
	// Named as bagextract names it, in the table and in JSON alike.
	std::string table = RunProgram(BAGSCAN_PATH, {path}).output;
	table.replace(9, path.size(), "standard input");
	std::string json = Scan({"--json", path}).output;
	json.replace(10, path.size(), "standard input");
	for (const std::string &how : {PIPE, REDIRECT}) {
		Streams listed = through(how, {"-"});
		EXPECT_EQ(listed.output, table) << how;
		EXPECT_EQ(listed.status, 0) << how;
		Streams as_json = through(how, {"--json", "-"});
		EXPECT_EQ(as_json.output, json) << how;
		EXPECT_EQ(as_json.errors, "") << how;
		// Every "-" lists it again, beside archives named by their files.
		Streams twice = through(how, {"-", path, "-"});
		EXPECT_EQ(twice.output,
		          table + "\n" + RunProgram(BAGSCAN_PATH, {path}).output + "\n" + table)
		    << how;
		EXPECT_EQ(twice.status, 0) << how;
	}

	// Straight from bagpack writing to a pipe.
	std::string tree = directory + "/tree";
	std::filesystem::create_directories(tree + "/maps");
	WriteFile(tree + "/maps/e1m1.bsp", "11");
	WriteFile(tree + "/autoexec.cfg", "exec x\n");
	// The programs as a shell runs them (after the emulator of a cross-build).
	std::vector<std::string> shell{"-c",
	                               ShellCommandFor(BAGPACK_PATH) + " - \"$1\" | " +
	                                   ShellCommandFor(BAGSCAN_PATH) + " --json -",
	                               "sh", tree};
	std::string errors;
	Outcome piped = RunSplit("/bin/sh", shell, &errors);
	EXPECT_EQ(piped.output.rfind("{\"file\": \"standard input\", \"size\": ", 0), 0u)
	    << piped.output << errors;
	EXPECT_NE(piped.output.find(
	              "\n  {\"name\": \"autoexec.cfg\", \"length\": 7, \"offset\": 12},\n"
	              "  {\"name\": \"maps/e1m1.bsp\", \"length\": 2, \"offset\": 19}\n]}\n"),
	          std::string::npos)
	    << piped.output;
	EXPECT_EQ(piped.status, 0);

	// What is no archive is named as standard input, on standard output for
	// the table and on standard error for JSON; a terminal is refused.
	WriteFile(path, "not an archive");
	Streams junk = through(PIPE, {"-"});
	EXPECT_EQ(junk.output, "*** ERROR: ***\nstandard input is not a packfile.\n\n");
	EXPECT_EQ(junk.status, 1);
	Streams junk_json = through(PIPE, {"--json", "-"});
	EXPECT_EQ(junk_json.output, "");
	EXPECT_EQ(junk_json.errors, "*** ERROR: ***\nstandard input is not a packfile.\n\n");
	EXPECT_EQ(junk_json.status, 1);
	Streams endless = through("shift; yes 2>/dev/null | \"$@\"", {"--json", "-"});
	EXPECT_EQ(endless.errors, "*** ERROR: ***\nstandard input is not a packfile.\n\n");
	EXPECT_EQ(endless.status, 1);
	Streams terminal =
	    through("shift; exec \"$@\" <&1", {"--json", "-", path}, TerminalSide::OUTPUT);
	EXPECT_EQ(terminal.errors, "*** ERROR: ***\nStandard input is a terminal; send an archive "
	                           "through a pipe, or name its file instead of -\n\n");
	EXPECT_EQ(terminal.output, "") << "nothing listed before";
	EXPECT_EQ(terminal.status, 1);
}
