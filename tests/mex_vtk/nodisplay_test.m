% Without an X display the window calls fail with an error, and the host
% goes on (VTK itself would end the process).
1;
unsetenv ('DISPLAY');
no_display = 'Cannot open the X display: a window needs one (is DISPLAY set?)';
vol = zeros (6, 6, 6);
vol(2:4, 2:4, 2:4) = 1;
d = int32 ([6 6 6]);
capture_output ('assert_mex_error (@() orvistane ([0 1 0; 0 0 1; 0 0 0], [0; 1; 2]), ''orvistane'', no_display);');
assert_mex_error (@() tamberlov (vol, d, 0.5, 1), 'tamberlov', no_display);
capture_output ('assert (orvistane ([], []), -1);');  % no window was made
assert (rows (tamberlov (vol, d, 0.5, 0).faces) > 0);
disp PASS
