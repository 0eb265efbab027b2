# The names of ZQ_MODELS, for which install creates zqprintconf_<model> links: a model name
# must be one directory name of at most 31 characters, without blanks (the tool refuses
# those, as the settings file's header loses them).
#
# Included by printconf/CMakeLists.txt, or run alone to check a list:
#   cmake -DZQ_MODELS="M1;M2" -P printconf/model_names.cmake
function(zq_check_model_names models)
  foreach(model IN LISTS models)
    string(LENGTH "${model}" model_length)
    if(model_length EQUAL 0 OR model_length GREATER 31 OR model MATCHES "[/ \t\r\n]"
       OR model STREQUAL "." OR model STREQUAL "..")
      message(FATAL_ERROR "ZQ_MODELS: \"${model}\" is not a usable model name")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zq_check_model_names("${ZQ_MODELS}")
endif()
