# Writes the manual page and the bash completion of orbplayer-cli from the
# tool's own --help texts, so that neither can drift from the commands and
# options the tool accepts (both texts come from its command descriptions).
#   cmake -DCLI=<orbplayer-cli> -DHELP2MAN=<help2man> -DVERSION=<x.y.z>
#         -DCOMPLETION_TEMPLATE=<orbplayer-cli.bash.in> -DWORK=<folder>
#         -DMAN=<orbplayer-cli.1> -DCOMPLETION=<orbplayer-cli> -P CliDocs.cmake
#
# The help texts have this shape: the program's help lists the commands
# under "Commands:" as "  NAME  SUMMARY"; a command's help starts with
# "Usage: orbplayer-cli NAME SYNOPSIS", then paragraphs of description, then
# "Options:" with "  --OPTION [VALUE]  HELP" (help continued on lines
# indented further), then the exit codes every help repeats.

cmake_minimum_required(VERSION 3.25)

foreach(var CLI HELP2MAN VERSION COMPLETION_TEMPLATE WORK MAN COMPLETION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CliDocs.cmake: ${var} is not set")
  endif()
endforeach()

# The help of `orbplayer-cli ARGS...`, in the C locale, as a list of lines.
function(read_help out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C ${CLI} ${ARGN}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "orbplayer-cli ${ARGN} ended with ${status}")
  endif()
  # Lines as list items: protect the list separator and brackets first.
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "[" "<lbracket>" text "${text}")
  string(REPLACE "]" "<rbracket>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(restore_brackets var)
  string(REPLACE "<lbracket>" "[" text "${${var}}")
  string(REPLACE "<rbracket>" "]" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# Text for roff: backslashes kept, a leading dot or quote made literal,
# hyphens as minus signs (option names are typed as shown).
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  string(REPLACE "\n." "\n\\&." text "${text}")
  string(REPLACE "\n'" "\n\\&'" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- the commands ----------------------------------------------------------

read_help(program_help --help)
set(commands "")
set(in_commands FALSE)
foreach(line IN LISTS program_help)
  if(line STREQUAL "Commands:")
    set(in_commands TRUE)
  elseif(in_commands AND line MATCHES "^  ([a-z][a-z0-9-]*)  ")
    list(APPEND commands ${CMAKE_MATCH_1})
  elseif(in_commands)
    break()
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "orbplayer-cli --help lists no commands")
endif()

set(man_commands "")
set(completion_cases "")
foreach(command IN LISTS commands)
  read_help(help ${command} --help)
  list(GET help 0 usage)
  if(NOT usage MATCHES "^Usage: orbplayer-cli ${command}( (.*))?$")
    message(FATAL_ERROR "orbplayer-cli ${command} --help does not start with its usage: ${usage}")
  endif()
  set(synopsis "${CMAKE_MATCH_2}")
  restore_brackets(synopsis)

  # Description paragraphs up to "Options:", then the options.
  set(section description)
  set(paragraphs "")
  set(paragraph "")
  set(option_names "")
  set(option_items "")
  set(value_cases "")
  set(option "")
  foreach(line IN LISTS help)
    restore_brackets(line)
    if(section STREQUAL description)
      if(line MATCHES "^Usage: ")
        continue()
      elseif(line STREQUAL "Options:")
        set(section options)
      elseif(line STREQUAL "")
        if(NOT paragraph STREQUAL "")
          roff_text(paragraph "${paragraph}")
          string(APPEND paragraphs ".PP\n${paragraph}\n")
          set(paragraph "")
        endif()
      elseif(paragraph STREQUAL "")
        set(paragraph "${line}")
      else()
        string(APPEND paragraph "\n${line}")
      endif()
    elseif(section STREQUAL options)
      if(line MATCHES "^  (--[a-z0-9-]+)( ([^ ]+))?( +(.*))?$")
        set(option "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_3}")
        set(text "${CMAKE_MATCH_5}")
        list(APPEND option_names ${option})
        roff_text(roff_option "${option}")
        if(value STREQUAL "")
          string(APPEND option_items ".TP\n.B ${roff_option}\n")
        else()
          roff_text(roff_value "${value}")
          string(APPEND option_items ".TP\n\\fB${roff_option}\\fR \\fI${roff_value}\\fR\n")
          # What the shell offers for the option's value.
          if(value STREQUAL "DIR")
            set(reply "COMPREPLY=($(compgen -d -- \"$cur\")); ")
          elseif(value STREQUAL "FILE")
            set(reply "COMPREPLY=($(compgen -f -- \"$cur\")); ")
          elseif(value MATCHES "\\|")
            string(REPLACE "|" " " words "${value}")
            set(reply "COMPREPLY=($(compgen -W \"${words}\" -- \"$cur\")); ")
          else()
            set(reply "")  # a number, a range or a list: nothing to offer
          endif()
          string(APPEND value_cases "                ${option}) ${reply}return ;;\n")
        endif()
        if(NOT text STREQUAL "")
          roff_text(text "${text}")
          string(APPEND option_items "${text}\n")
        endif()
      elseif(line MATCHES "^ +(.+)$" AND NOT option STREQUAL "")
        roff_text(text "${CMAKE_MATCH_1}")
        string(APPEND option_items "${text}\n")
      elseif(line STREQUAL "")
        break()  # the exit codes follow; the page lists them once
      endif()
    endif()
  endforeach()

  roff_text(roff_synopsis "${synopsis}")
  roff_text(roff_command "${command}")
  string(APPEND man_commands ".SS \"${command}\"\n.B orbplayer\\-cli ${roff_command}\n${roff_synopsis}\n"
                             "${paragraphs}${option_items}")
  list(JOIN option_names " " option_words)
  string(APPEND completion_cases "        ${command})\n"
                                 "            options=\"${option_words}\"\n")
  if(NOT value_cases STREQUAL "")
    string(APPEND completion_cases "            case $option in\n${value_cases}            esac\n")
  endif()
  string(APPEND completion_cases "            ;;\n")
endforeach()

# ---- the manual page -------------------------------------------------------

file(MAKE_DIRECTORY "${WORK}")
set(include "${WORK}/orbplayer-cli.h2m")
file(WRITE "${include}"
  "[>SYNOPSIS]\n.br\n.B orbplayer\\-cli\n\\fICOMMAND\\fR \\fB\\-\\-help\\fR\n"
  "[COMMANDS]\n${man_commands}"
  "[SEE ALSO]\n.BR orbplayer (1),\n.BR orbplayer\\-mkcard (1)\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C LANG=C
          ${HELP2MAN} --no-info --section=1 --manual=ORBPlayer "--source=ORBPlayer ${VERSION}"
          "--name=ORBPlayer's card and file functions on the command line"
          "--version-string=${VERSION}" "--include=${include}" "--output=${MAN}" ${CLI}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()

# ---- the bash completion ---------------------------------------------------

list(JOIN commands " " ORB_CLI_COMMANDS)
set(ORB_CLI_CASES "${completion_cases}")
configure_file("${COMPLETION_TEMPLATE}" "${COMPLETION}" @ONLY)
