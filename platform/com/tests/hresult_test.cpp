/*
 * Checks that status codes keep their exact bit patterns, that a code can be turned into a name
 * and a message, and that ComError carries a code through a C++ exception. The cases share no
 * state, so they can run in any order. The exception's message is compared with what
 * HresultMessage returns, which ties the two lookups together.
 */
#include "platform/com/hresult.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace hresult_test {

TEST(Hresult, CodesCarryThePlatformNumbers) {
    struct Row {
        HRESULT code;
        std::uint32_t bits;
    };
    const Row rows[] = {
        {S_OK, 0x00000000},
        {S_FALSE, 0x00000001},
        {E_FAIL, 0x80004005},
        {E_INVALIDARG, 0x80070057},
        {E_OUTOFMEMORY, 0x8007000E},
        {STG_E_FILENOTFOUND, 0x80030002},
        {STG_E_PATHNOTFOUND, 0x80030003},
        {STG_E_ACCESSDENIED, 0x80030005},
        {STG_E_SHAREVIOLATION, 0x80030020},
        {STG_E_LOCKVIOLATION, 0x80030021},
        {STG_E_FILEALREADYEXISTS, 0x80030050},
        {STG_E_MEDIUMFULL, 0x80030070},
        {STG_E_INVALIDHEADER, 0x800300FB},
        {STG_E_INVALIDNAME, 0x800300FC},
        {STG_E_REVERTED, 0x80030102},
        {STG_E_OLDFORMAT, 0x80030104},
        {STG_E_DOCFILECORRUPT, 0x80030109},
        {STG_E_NOTCOMPOUNDFILE, 0xA0030001},
        {STG_E_ISFOLDER, 0xA0030002},
    };
    for (const Row& row : rows) {
        // The cast compares raw bits as unsigned, since failure codes have the top bit set. The
        // name only labels a mismatch.
        EXPECT_EQ(static_cast<std::uint32_t>(row.code), row.bits) << HresultName(row.code);
    }
    // S_FALSE is 1, yet it counts as success because only the top bit marks failure.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(STG_E_FILENOTFOUND));
}

TEST(Hresult, NamesAndMessages) {
    EXPECT_EQ(HresultName(STG_E_DOCFILECORRUPT), "STG_E_DOCFILECORRUPT");
    // An unlisted code has an empty name, but its message still shows the number in hex.
    EXPECT_EQ(HresultName(MakeHresult(0x8003FFFF)), "");
    EXPECT_EQ(HresultMessage(MakeHresult(0x8003FFFF)), "Unknown error 0x8003FFFF");
    EXPECT_FALSE(HresultMessage(STG_E_ACCESSDENIED).empty());
}

TEST(ComError, CarriesCodeMessageAndDetail) {
    try {
        throw ComError(STG_E_FILENOTFOUND, "network.dal");
    } catch (const std::exception& e) {
        const auto* com = dynamic_cast<const ComError*>(&e);
        // ASSERT ends the test here on a failed cast, as the lines below dereference the pointer.
        ASSERT_NE(com, nullptr);
        EXPECT_EQ(com->Error(), STG_E_FILENOTFOUND);
        EXPECT_EQ(com->Detail(), "network.dal");
        EXPECT_EQ(com->ErrorMessage(), HresultMessage(STG_E_FILENOTFOUND));
        const std::string what = e.what();
        EXPECT_NE(what.find("0x80030002"), std::string::npos) << what;
        EXPECT_NE(what.find("network.dal"), std::string::npos) << what;
    }
}

TEST(ComError, SuccessCodeNeverReadsAsSuccess) {
    // Both success codes, 0 and 1, are replaced by E_FAIL.
    EXPECT_EQ(ComError(S_OK).Error(), E_FAIL);
    EXPECT_EQ(ComError(S_FALSE).Error(), E_FAIL);
    EXPECT_THROW(ThrowIfFailed(E_INVALIDARG), ComError);
    EXPECT_NO_THROW(ThrowIfFailed(S_FALSE));
}

}  // namespace hresult_test
}  // namespace platform
