@echo off
setlocal DisableDelayedExpansion
rem Makes the local special symbol file of a board: the pin types first, then their
rem padstacks. The outputs land in the current directory.
rem
rem   flow.bat board.pdf global.ssf
rem
rem Quarnel and Vetrik are taken from PATH, or else from the bin folder beside this
rem file's folder (as the zip unpacks them).
rem Exit status: 0 all padstacks found, 1 some are missing, 2 the flow stopped on an error.
rem
rem The names given stand only inside quotes, or in a FOR variable, whose value takes its
rem place after the line is read: a name that holds & | ^ ( ) or ! is never run as a
rem command, and is shown as written. Only the system's own find is called.
if "%~2"=="" goto usage
for %%T in (Quarnel.exe) do if "%%~$PATH:T"=="" set "PATH=%~dp0..\bin;%PATH%"
Quarnel "%~1"
if errorlevel 1 goto failed
rem Vetrik's status 1 means a padstack is missing, or an input could not be read. Only a
rem run that made its file prints the closing line: what it printed is kept to tell the
rem two apart.
set "flow_log=%TEMP%\flow-%RANDOM%%RANDOM%.log"
Vetrik "%~n1.pty" "%~2" > "%flow_log%"
set flow_status=%errorlevel%
type "%flow_log%"
"%SystemRoot%\System32\find.exe" "Done .. Outfile: " "%flow_log%" > nul
set flow_completed=%errorlevel%
del "%flow_log%"
if not %flow_completed%==0 goto failed
if %flow_status%==1 goto missing
if not %flow_status%==0 goto failed
for %%N in ("%~n1") do echo flow: every padstack found, see %%~N.ssf
exit /b 0
:missing
for %%N in ("%~n1") do echo flow: padstacks are missing, see %%~N.ssf
exit /b 1
:usage
echo usage: flow.bat board.pdf global.ssf
exit /b 2
:failed
echo flow: stopped on the error above
exit /b 2
