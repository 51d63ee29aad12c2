# cmake -DCONVERT=... -DDATA=<generated data folder> -DOUT=<folder> -DSIZES="32;48;..." -P MakeIcons.cmake
# The icon is the pumpkin's first walking frame: its colour key (the colour
# of the corner pixel, as the game takes it) made transparent, trimmed to
# the figure and centred on a square.
set(Frame ${DATA}/ennemies/pumpkin/pumpkin_walk_000.bmp)
if(NOT EXISTS ${Frame})
  message(FATAL_ERROR "icon source ${Frame} is missing")
endif()
execute_process(COMMAND ${CONVERT} ${Frame} -format "%[pixel:p{0,0}]" info:
                OUTPUT_VARIABLE Key RESULT_VARIABLE Status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT Status EQUAL 0 OR Key STREQUAL "")
  message(FATAL_ERROR "cannot read the colour key of ${Frame}")
endif()
foreach(Size IN LISTS SIZES)
  file(MAKE_DIRECTORY ${OUT}/${Size})
  execute_process(
    COMMAND ${CONVERT} ${Frame} -alpha set -fuzz 1.5% -transparent ${Key} -trim +repage
            -resize ${Size}x${Size} -background none -gravity center -extent ${Size}x${Size} PNG32:${OUT}/${Size}/wyrdhollow.png
    RESULT_VARIABLE Status)
  if(NOT Status EQUAL 0)
    message(FATAL_ERROR "convert failed for the ${Size} px icon")
  endif()
endforeach()
