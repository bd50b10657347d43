# Signs SIGN_FILE in place with osslsigncode (SIGN_TOOL): a SHA-256 Authenticode signature
# with the product's name (SIGN_NAME) and URL (SIGN_URL), by the certificate and key in
# the PKCS#12 file SIGN_PKCS12, whose password the tool reads from SIGN_PASSWORD_FILE, so
# that it is on no command line and in no log; time-stamped by SIGN_TIMESTAMP_URL where it
# is given. A signing that fails stops the build with the tool's message, the file as it
# was. Run as `cmake -D... -P sign.cmake`, or included by the install step.
set(sign_args sign -pkcs12 "${SIGN_PKCS12}" -readpass "${SIGN_PASSWORD_FILE}" -h sha256
    -n "${SIGN_NAME}" -i "${SIGN_URL}")
if(SIGN_TIMESTAMP_URL)
  list(APPEND sign_args -t "${SIGN_TIMESTAMP_URL}")
endif()
set(signed "${SIGN_FILE}.signed")
file(REMOVE "${signed}")
execute_process(COMMAND "${SIGN_TOOL}" ${sign_args} -in "${SIGN_FILE}" -out "${signed}"
                RESULT_VARIABLE sign_status OUTPUT_VARIABLE sign_said ERROR_VARIABLE sign_said)
if(NOT sign_status EQUAL 0)
  file(REMOVE "${signed}")
  message(FATAL_ERROR "Signing ${SIGN_FILE} failed:\n${sign_said}")
endif()
file(RENAME "${signed}" "${SIGN_FILE}")
message(STATUS "Signed: ${SIGN_FILE}")
