@echo off
rem Makes the local special symbol file of a board: the pin types first, then their
rem padstacks. The outputs land in the current directory.
rem
rem   flow.bat board.pdf global.ssf
rem
rem Exit status: 0 all padstacks found, 1 some are missing, 2 the flow stopped on an error.
if "%~2"=="" goto usage
Quarnel "%~1"
if errorlevel 1 goto failed
Vetrik "%~n1.pty" "%~2"
if errorlevel 2 goto failed
if errorlevel 1 goto missing
echo flow: every padstack found, see %~n1.ssf
exit /b 0
:missing
echo flow: padstacks are missing, see %~n1.ssf
exit /b 1
:usage
echo usage: flow.bat board.pdf global.ssf
exit /b 2
:failed
echo flow: stopped on the error above
exit /b 2
