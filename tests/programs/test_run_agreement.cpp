// Comparing what a test run foresaw with what extraction did.
#include "test_run_agreement.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// The number written at `at` in `text`.
long long NumberAt(const std::string &text, std::size_t at)
{
	// strtoll stops at the first character that is no digit, so the text after the figure does no
	// harm; with no figure there it gives 0.
	return std::strtoll(text.c_str() + at, nullptr, 10);
}

std::string Plural(long long count, const std::string &one)
{
	return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

void ReplaceAll(std::string *text, const std::string &from, const std::string &to)
{
	// Each search starts again at the beginning of the text, so `to` must not contain `from`, or
	// the loop would never end.
	for (std::size_t at; (at = text->find(from)) != std::string::npos;)
		text->replace(at, from.size(), to);
}

} // namespace

void ExpectTestRunAgrees(const Outcome &tested, std::string foreseen, const Outcome &extracted,
                         std::string told, std::size_t members, const std::string &what)
{
	ReplaceAll(&foreseen, "Would skip ", "Skipped ");
	int problems = 0;
	const char NOT_EVERYTHING[] = "Not everything asked for was extracted: ";
	std::size_t tail = told.find(NOT_EVERYTHING);
	if (tail != std::string::npos) {
		// sizeof counts the literal's closing zero, hence the - 1. The sentence is cut off after
		// its count is read, as the test run gives that count in its summary.
		problems = static_cast<int>(NumberAt(told, tail + sizeof(NOT_EVERYTHING) - 1));
		told.erase(tail);
	}
	EXPECT_EQ(foreseen, told) << what;
	EXPECT_EQ(tested.status, extracted.status) << what;
	// A run that begins with an error is compared output for output, without looking for a
	// summary.
	if (told.rfind("*** ERROR", 0) == 0) {
		EXPECT_EQ(tested.output, extracted.output) << what;
		return;
	}
	// The summaries tell the same figures.
	std::string lines = extracted.output;
	std::size_t last = lines.rfind("Extracted ");
	ASSERT_NE(last, std::string::npos) << what << ": " << lines;
	// From "Extracted 3 files, 120 bytes (1 " this reads 3, then 120 after the comma, then 1 after
	// the bracket; without a bracket nothing was kept.
	long long files = NumberAt(lines, last + sizeof("Extracted ") - 1);
	long long bytes = NumberAt(lines, lines.find(", ", last) + 2);
	std::size_t keeping = lines.find(" (", last);
	long long kept = keeping != std::string::npos ? NumberAt(lines, keeping + 2) : 0;
	lines.erase(last);
	std::string summary =
	    "Tested " + Plural(static_cast<long long>(members), "member") + ": " +
	    std::to_string(files) + " can be extracted, " + Plural(bytes, "byte") +
	    (kept > 0 ? " (" + Plural(kept, "existing file") + " kept)" : "") + "; " +
	    (problems == 0 ? "no problems" : Plural(problems, "problem")) + ".\n";
	std::string foreseen_lines = tested.output;
	ReplaceAll(&foreseen_lines, "Would keep ", "Kept ");
	EXPECT_EQ(foreseen_lines, lines + summary) << what;
}
