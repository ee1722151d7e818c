% tamberlov with showWindow 1: the call returns once its window is closed.
1;
vol = zeros (10, 10, 10);
vol(4:7, 4:7, 4:7) = 1;
d = int32 ([10 10 10]);
headless = tamberlov (vol, d, 0.5);
program = fullfile (getenv ('KELVANE_BINARY_DIR'), 'tests', 'support', 'kelvane_xwin');
marker = [tempname() '.closed'];
% The "user": waits for the window's first frame, then closes it.
pid = system (sprintf ('"%s" frame tamberlov 30 && touch "%s" && "%s" close tamberlov', program, marker, program), ...
              false, 'async');
s = tamberlov (vol, d, 0.5, 1);
assert (exist (marker, 'file') == 2, 'returned before its window was closed');
delete (marker);
[~, status] = waitpid (pid);
assert (WEXITSTATUS (status), 0);
assert (s, headless);
assert (xwin ('gone', 'tamberlov'), 0);
% A window again, in the same session.
pid = system (sprintf ('"%s" frame tamberlov 30 && "%s" close tamberlov', program, program), false, 'async');
assert (tamberlov (vol, d, 0.5, true), headless);
waitpid (pid);
disp PASS
