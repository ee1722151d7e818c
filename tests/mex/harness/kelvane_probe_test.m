% The host layer and argument helpers through the test-only module kelvane_probe.
1;

% Messages reach the caller verbatim, Octave prefixing the module's name;
% also one starting with a line end, and formatted ones.
assert_mex_error (@() kelvane_probe ('error', 'Arg 2 must be a *real* *3xN*  *double* array.'), ...
                  'kelvane_probe', 'Arg 2 must be a *real* *3xN*  *double* array.');
assert_mex_error (@() kelvane_probe ('error', "\nstarts on a new line"), 'kelvane_probe', "\nstarts on a new line");
assert_mex_error (@() kelvane_probe ('error', '100% of it'), 'kelvane_probe', '100% of it');
assert_mex_error (@() kelvane_probe ('format'), 'kelvane_probe', 'Arg 3 must be a scalar (12.5%).');
assert_mex_error (@() kelvane_probe ('format'), 'kelvane_probe', 'Arg 3 must be a scalar (12.5%).', 1);
assert_mex_error (@() kelvane_probe ('format'), 'kelvane_probe', 'Arg 3 must be a scalar (12.5%).', 2);
long = repmat ('x', 1, 10000);
try
  kelvane_probe ('error', long);
  error ('a long message did not fail');
catch err
  assert (strncmp (err.message, ['kelvane_probe: ' long(1:100)], 115));
  assert (numel (err.message) < 4200);  % cut to the host layer's buffer
end

% A kernel's failed allocation is an error, and Octave carries on.
assert_mex_error (@() kelvane_probe ('badalloc'), 'kelvane_probe', 'Out of memory.');
% The host's own failures pass through the host layer untouched (Octave
% names the module itself in its text).
try
  kelvane_probe ('octave_error');
  error ('a huge array was created');
catch err
  assert (! isempty (strfind (err.message, 'failed to allocate')), err.message);
end
try
  kelvane_probe ('call_error');
  error ('a call of an undefined function succeeded');
catch err
  assert (! isempty (strfind (err.message, 'kelvane_probe_no_such_function')), err.message);
end
assert (kelvane_probe ('first', 7) == 7);  % still alive and answering

% Outputs: the element count and byte size are checked before the host is
% asked. A size whose bytes (or count) would wrap is the module's refusal; a
% representable size the host cannot give is the host's own error.
assert (kelvane_probe ('sized', [2 3], 'double'), zeros (2, 3));
assert (kelvane_probe ('sized', [2 0 4], 'double'), zeros (2, 0, 4));
assert (kelvane_probe ('sized', [2 2], 'complex'), zeros (2));  % Octave narrows all-zero complex arrays
assert (kelvane_probe ('sized', [1 3], 'uint8'), zeros (1, 3, 'uint8'));
assert (kelvane_probe ('sized', [3 1], 'logical'), false (3, 1));
assert (kelvane_probe ('sized', [0 2], 'cell'), cell (0, 2));
too_large = {[2^31 2^31], 'double'      % 2^65 bytes
             [2^30 2^30], 'double'      % 2^63 bytes, beyond what an allocator hands out
             [2^30 2^30], 'complex'     % 2^64 bytes: wraps to 0
             [2^32 2^32], 'uint8'       % 2^64 elements
             [2^20 2^20 2^20 6], 'double'
             [2^32 2^31], 'logical'
             [2^61 2], 'cell'};
for k = 1:rows (too_large)
  assert_mex_error (@() kelvane_probe ('sized', too_large{k, :}), 'kelvane_probe', 'Too large for this probe.');
end
for k = 1:2
  try  % representable, 2^42 bytes and 2^62 bytes: only the host can say no
    kelvane_probe ('sized', {[2^21 2^21], [2^31 2^31]}{k}, {'uint8', 'uint8'}{k});
    error ('an array of 2^42 bytes or more was created');
  catch err
    assert (! isempty (strfind (err.message, 'failed to allocate')), err.message);
  end
end

% Text printed before an error is kept, ticks are dots.
[text, message] = capture_output ('kelvane_probe (''print'', "dims = 2, rows = 1\n"); kelvane_probe (''error'', ''after'')');
assert (text, "dims = 2, rows = 1\n");
assert (message, 'kelvane_probe: after');
[text, message] = capture_output ('kelvane_probe (''ticks'', 5)');
assert (text, ".....\n");
assert (message, '');
captured_value = 0;
capture_output ('captured_value = kelvane_probe (''first'', 3);');
assert (captured_value, 3);  % the code ran in this workspace
lastwarn ('');
kelvane_probe ('warn', 'careful');
assert (lastwarn (), 'careful');

% Real full double of at least k elements.
assert (kelvane_probe ('doubles', [1 2 3], 3), 6);
assert (kelvane_probe ('doubles', zeros (0, 3), 0), 0);
refusal = 'X must be a real double array of enough elements.';
bad = {{[1 2], 3}, {single([1 2 3]), 3}, {uint8([1 2 3]), 3}, {[1 2 3] + 1i, 3}, ...
       {sparse([1 2 3]), 3}, {'abc', 3}, {true(1, 3), 3}, {{1, 2, 3}, 3}, {[], 1}};
for k = 1:numel (bad)
  args = bad{k};
  assert_mex_error (@() kelvane_probe ('doubles', args{:}), 'kelvane_probe', refusal);
end

% A scalar's first element: numeric, logical or char, never empty.
assert (kelvane_probe ('first', [4 5 6]), 4);
assert (kelvane_probe ('first', int16 (-3)), -3);
assert (kelvane_probe ('first', true), 1);
assert (isnan (kelvane_probe ('first', NaN)));
for v = {[], zeros(3, 0), {1}, struct('a', 1)}
  assert_mex_error (@() kelvane_probe ('first', v{1}), 'kelvane_probe', 'Value must be a non-empty number.');
end

% Integer conversions test the double first: NaN, infinities, out of range refused.
refusal = 'Value must be a number that fits the integer type.';
cases = {2.7, 'trunc', 'int', 2; -2.7, 'trunc', 'int', -2; 2.5, 'round', 'int', 3; -2.5, 'round', 'int', -3;
         -0.5, 'floor', 'int', -1; 255.9, 'trunc', 'uint8', 255; 2^31 - 1, 'trunc', 'int', 2^31 - 1;
         -2^31, 'trunc', 'int', -2^31; 2^62, 'trunc', 'int64', 2^62};
for k = 1:rows (cases)
  assert (kelvane_probe ('integer', cases{k, 1}, cases{k, 2}, cases{k, 3}), cases{k, 4});
end
bad = {NaN, 'trunc', 'int'; Inf, 'trunc', 'int'; -Inf, 'round', 'int'; 2^31, 'trunc', 'int';
       2^31 - 0.5, 'round', 'int'; 256, 'trunc', 'uint8'; -1, 'trunc', 'uint8'; 2^63, 'trunc', 'int64';
       [], 'trunc', 'int'};
for k = 1:rows (bad)
  assert_mex_error (@() kelvane_probe ('integer', bad{k, :}), 'kelvane_probe', refusal);
end

% Sizes as size_t: dimensions, element count, M and N (the product of the rest).
assert (kelvane_probe ('dims', zeros (2, 3, 4)), [2 3 4]);
assert (kelvane_probe ('dims', zeros (2, 3, 1, 1)), [2 3]);
% ndims, numel, M, N, size(5), real double, real numeric
assert (kelvane_probe ('sizes', zeros (2, 3, 4)), [3 24 2 12 1 1 1]);
assert (kelvane_probe ('sizes', zeros (2, 0, 4)), [3 0 2 0 1 1 1]);
assert (kelvane_probe ('sizes', ones (1, 1, 1, 1, 1, 7)), [6 7 1 7 7 1 1]);
assert (kelvane_probe ('sizes', single (1)), [2 1 1 1 1 0 1]);
assert (kelvane_probe ('sizes', 1i), [2 1 1 1 1 0 0]);
assert (kelvane_probe ('sizes', sparse (1)), [2 1 1 1 1 0 0]);
assert (kelvane_probe ('same_size', zeros (4, 5), zeros (4, 5, 1)));
assert (! kelvane_probe ('same_size', zeros (4, 5), zeros (4, 1, 5)));
assert (! kelvane_probe ('same_size', zeros (4, 5), zeros (4, 5, 2)));

% The unload hook runs when the module is cleared.
marker = fullfile (pwd (), 'unloaded.txt');
if (exist (marker, 'file'))
  delete (marker);
end
kelvane_probe ('unload_marker', marker);
kelvane_probe ('unload_marker', marker);  % registered again: harmless
assert (! exist (marker, 'file'));
clear kelvane_probe
assert (exist (marker, 'file') == 2);
delete (marker);
assert (kelvane_probe ('first', 1), 1);  % loads again

disp PASS
