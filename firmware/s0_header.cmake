# Rewrites the S0 header record of an S-record file to carry TEXT:
#   cmake -DFILE=VK_8MHZ.S19 -DTEXT="VK_8MHZ.S19 VK-STREAM" -P s0_header.cmake
# varnok reads the header of a boot file: the text VK-STREAM there says the
# boot program takes the fast load with its bytes back to back, VK-EEPROM
# which EEPROM it programs, VK-XTAL which crystal it is built for (README.md).
file(STRINGS ${FILE} lines)
string(HEX "${TEXT}" hex)
string(LENGTH "${hex}" digits)
math(EXPR count "${digits} / 2 + 3")  # address, text, checksum
math(EXPR sum "${count}")
math(EXPR last "${digits} - 2")
foreach(at RANGE 0 ${last} 2)
  string(SUBSTRING "${hex}" ${at} 2 pair)
  math(EXPR sum "${sum} + 0x${pair}")
endforeach()
math(EXPR checksum "255 - (${sum} % 256)" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR count "${count}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${count}" 2 -1 count)
string(SUBSTRING "${checksum}" 2 -1 checksum)
foreach(v count checksum)
  string(LENGTH "${${v}}" n)
  if(n LESS 2)
    set(${v} "0${${v}}")
  endif()
endforeach()
string(TOUPPER "S0${count}0000${hex}${checksum}" header)
# objcopy ends its lines with CR LF; so do we.
set(out "${header}\r\n")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^S0")
    string(APPEND out "${line}\r\n")
  endif()
endforeach()
file(WRITE ${FILE} "${out}")
