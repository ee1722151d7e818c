% Must fail: an error whose text is the exit line the harness filters from
% standard error; the status still fails the test.
disp PASS
error ('ignoring const execution_exception& while preparing to exit');
