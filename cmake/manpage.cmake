# Writes the tool's manual page from its own help texts, so that the two
# never differ: cmake -DTOOL=... -DOUT=tessarine.1 -DVERSION=... [-DEMULATOR=...] -P manpage.cmake
function(help_of out)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "tessarine ${ARGN}: ${failed}")
  endif()
  # roff: a backslash is \e, a minus \-, and a line may not start with . or '.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(main --help)
help_of(info info --help)
help_of(export export --help)
help_of(render render --help)
help_of(text text --help)
file(WRITE "${OUT}.tmp"
".TH TESSARINE 1 \"\" \"tessarine ${VERSION}\" \"User Commands\"
.SH NAME
tessarine \\- show, export and draw PSD and PSB documents
.SH SYNOPSIS
.B tessarine info
.RI [ OPTIONS ] \" FILE...\"
.br
.B tessarine export
.RI [ OPTIONS ] \" FILE... \" \\-o \" OUTDIR\"
.br
.B tessarine render
.RI [ OPTIONS ] \" FILE \" \\-o \" OUT.png\"
.br
.B tessarine text
.RI [ OPTIONS ] \" FILE...\"
.SH DESCRIPTION
The text of
.BR \"tessarine \\-\\-help\" .
.PP
.nf
${main}.fi
.SH INFO
.nf
${info}.fi
.SH EXPORT
.nf
${export}.fi
.SH RENDER
.nf
${render}.fi
.SH TEXT
.nf
${text}.fi
.SH \"SEE ALSO\"
The project's docs/cli.md (the tool at length) and docs/json.md (the JSON of
.BR \"info \\-\\-json\" ).
")
file(RENAME "${OUT}.tmp" "${OUT}")
