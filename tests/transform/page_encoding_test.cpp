// Which pages are refused for their encoding: the byte-order marks, the zero bytes around a
// leading "<", and the charsets that the first bytes declare; every other page is converted.
#include "transform/page_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace talvora {
namespace {

using namespace std::string_literals;

// Each row goes through pageEncoding on its own. The UTF-16 mark FF FE also begins the UTF-32 mark
// FF FE 00 00, so the longer one has to win: the third row expects Utf32, while FF FE alone, with
// nothing after it, is still Utf16.
TEST(PageEncoding, WhatThePageSaysItIs) {
    const struct {
        // Rows with zero bytes need the s suffix, which takes the literal's full length; built
        // from a plain literal, "<\0h\0" would end at its first zero and hold only "<".
        std::string bytes;
        // Among the declarations the first meta charset decides, so utf-8 followed by utf-16 is
        // Convertible. One that starts after 1024 spaces, at offset 1024, no longer counts, nor
        // does one cut off before its closing quote.
        PageEncoding is;
    } rows[] = {
        {"\xFF\xFE<\0h\0"s, PageEncoding::Utf16},
        {"\xFE\xFF\0<\0h"s, PageEncoding::Utf16},
        {"\xFF\xFE\0\0<\0\0\0"s, PageEncoding::Utf32},
        {"\0\0\xFE\xFF\0\0\0<"s, PageEncoding::Utf32},
        {"\xFF\xFE"s, PageEncoding::Utf16},
        {"<\0h\0t\0m\0l\0>\0"s, PageEncoding::Utf16},
        {"\0<\0h\0t\0m\0l"s, PageEncoding::Utf16},
        {"<\0\0\0h\0\0\0"s, PageEncoding::Utf32},
        {"\0\0\0<\0\0\0h"s, PageEncoding::Utf32},
        {"<meta charset=\"utf-16\">", PageEncoding::Utf16},
        {"<!DOCTYPE html><html><head><META CHARSET='UTF-16LE'>", PageEncoding::Utf16},
        {"<meta charset=utf-16be>", PageEncoding::Utf16},
        {"<meta charset=\"unicode\"/>", PageEncoding::Utf16},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16\">",
         PageEncoding::Utf16},
        {"<meta content='text/html;charset = \"utf-16le\"' http-equiv=content-type>",
         PageEncoding::Utf16},
        {"<meta charset=\"utf-32\">", PageEncoding::Utf32},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><html>", PageEncoding::Utf16},
        // Converted: UTF-8 with or without its mark, ASCII-based charsets, and declarations
        // that are none.
        {"", PageEncoding::Convertible},
        {"\xEF\xBB\xBF<html>&#3713;", PageEncoding::Convertible},
        {"&#3713;&#3762;&#3737;\r\n", PageEncoding::Convertible},
        {"<meta charset=\"utf-8\">", PageEncoding::Convertible},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
         PageEncoding::Convertible},
        {"<meta name=\"description\" content=\"charset=utf-16\">", PageEncoding::Convertible},
        {"<!-- <meta charset=\"utf-16\"> --><meta charset=\"utf-8\">", PageEncoding::Convertible},
        {"<meta charset=\"utf-8\"><meta charset=\"utf-16\">", PageEncoding::Convertible},
        {"<metadata charset=\"utf-16\">", PageEncoding::Convertible},
        {"<p>charset=utf-16</p>", PageEncoding::Convertible},
        {std::string(1024, ' ') + "<meta charset=\"utf-16\">", PageEncoding::Convertible},
        {"<meta charset=\"utf-16", PageEncoding::Convertible},
    };
    // Rows have no names, so a failure prints the bytes themselves, and the loop still goes on to
    // the remaining rows.
    for (const auto& row : rows)
        EXPECT_EQ(pageEncoding(row.bytes), row.is) << testing::PrintToString(row.bytes);
}

// The refusal texts are compared by content, not by pointer, so a change of wording fails here.
TEST(PageEncoding, Refusals) {
    EXPECT_STREQ(encodingRefusal(PageEncoding::Utf16), "UTF-16 page: not converted");
    EXPECT_STREQ(encodingRefusal(PageEncoding::Utf32), "UTF-32 page: not converted");
    // Null, not an empty string, means that the page is not refused.
    EXPECT_EQ(encodingRefusal(PageEncoding::Convertible), nullptr);
}

}  // namespace
}  // namespace talvora
