# Writes OUTPUT, the header "app/StringIds.h", from INPUT, the English
# catalogue resources/strings/1033.txt: every entry "<ID> <Name><TAB><text>"
# becomes "inline constexpr StringId kText<Name> = <ID>;". An entry without
# a name, or a name or ID given twice, stops the build.
#   cmake -DINPUT=<1033.txt> -DOUTPUT=<StringIds.h> -P GenerateStringIds.cmake

cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" catalogue)
string(REPLACE "\r" "" catalogue "${catalogue}")
set(catalogue "\n${catalogue}")

string(REGEX MATCHALL "\n[0-9]+\t" unnamed "${catalogue}")
if(unnamed)
  string(REGEX REPLACE "[\n\t]" "" unnamed "${unnamed}")
  message(FATAL_ERROR "${INPUT}: string IDs without a name: ${unnamed}")
endif()

string(REGEX MATCHALL "\n[0-9]+ [A-Za-z][A-Za-z0-9]*\t" entries "${catalogue}")
set(constants "")
set(seen_names "")
set(seen_ids "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "([0-9]+) ([A-Za-z0-9]+)" matched "${entry}")
  set(id "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name IN_LIST seen_names OR id IN_LIST seen_ids)
    message(FATAL_ERROR "${INPUT}: string ID ${id} or name ${name} is given twice")
  endif()
  list(APPEND seen_names "${name}")
  list(APPEND seen_ids "${id}")
  string(APPEND constants "inline constexpr StringId kText${name} = ${id};\n")
endforeach()

set(content "// The string IDs of the user interface, generated at build time by
// src/app/GenerateStringIds.cmake from the English catalogue
// resources/strings/1033.txt; do not edit, change the catalogue.
//
// Each catalogue entry \"<ID> <Name><TAB><text>\" gives kText<Name> = <ID>:
// \"328 MakeSureCardUnlocked<TAB>Please make sure your SD Card is UNLocked !!\"
// is kTextMakeSureCardUnlocked. Every text the program shows is looked up by
// one of these constants (LoadLangString), never by a number of its own; the
// texts themselves are in the catalogue of each language.
#pragma once

#include <cstdint>

using StringId = std::uint16_t;

${constants}")

file(WRITE "${OUTPUT}" "${content}")
