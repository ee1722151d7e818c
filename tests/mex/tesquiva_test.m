% tesquiva: argument checks in order with their texts, results against zero
% insertion on the result grid + padding by the rule (the virtual samples) +
% conv2 + crop, the handlers padding cannot express against a per-sample
% Octave loop, RES added into (in place without an output, as a new array
% with one), and the adjoint identity with bulmarest.
1;
rand ('seed', 25);
randn ('seed', 25);
m = 'tesquiva';
I = rand (4, 4);
F = rand (3, 3);

% --- checks, in order
assert_mex_error (@() tesquiva (), m, 'requres at least 2 args.');
assert_mex_error (@() tesquiva (I), m, 'requres at least 2 args.');
for bad = {single(I), I + 1i, sparse(I), int16(I), 'abcd', true(4)}
  assert_mex_error (@() tesquiva (bad{1}, F), m, 'IMAGE arg must be a non-sparse double float matrix.');
  assert_mex_error (@() tesquiva (I, bad{1}), m, 'FILTER arg must be non-sparse double float matrix.');
end
assert_mex_error (@() tesquiva (I, F, {}), m, 'EDGES arg must be a string.');
assert_mex_error (@() tesquiva (I, F, 'zero', 'ab'), m, 'STEP arg must be double float matrix.');
assert_mex_error (@() tesquiva (I, F, 'zero', [2 2 2]), m, 'STEP arg must contain two elements.');
for v = {[0 1], [1 -3], [NaN 2], [Inf 2], [2^31 1], [0.5 1]}
  assert_mex_error (@() tesquiva (I, F, 'zero', v{1}), m, 'STEP values must be greater than zero.');
end
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], single ([1 1])), m, 'START arg must be double float matrix.');
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], []), m, 'START arg must contain two elements.');
for v = {[0 1], [1 -1], [NaN 1], [-Inf 1], [2^31 1]}
  assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], v{1}), m, 'START values must be greater than zero.');
end
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [1 1], 'ab'), m, 'STOP arg must be double float matrix.');
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [1 1], 4), m, 'STOP arg must contain two elements.');
for v = {[4 -1], [NaN 4], [4 2^31], [4 -Inf]}
  assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [1 1], v{1}), m, 'STOP values must be greater than START values.');
end
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [3 3], [1 4]), m, 'STOP values must be greater than START values.');
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [1 1], [4 4], single (zeros (4))), m, ...
                  'RES arg must be double float matrix.');
assert_mex_error (@() tesquiva (I, F, 'zero', [1 1], [1 1], [4 4], zeros (4, 3)), m, ...
                  'STOP values must within image dimensions.');
% A huge STEP makes a default STOP too large to allocate, never a wrapped size.
assert_mex_error (@() tesquiva (I, F, 'zero', [1e9 1e9]), m, 'Cannot allocate result matrix');
assert_mex_error (@() tesquiva (I, F, 'zero', [2^30 2^30], [2^30 2^30]), m, 'Cannot allocate result matrix');
% The grid must have the image's size.
[text, message] = capture_output ('tesquiva (I, F, ''reflect1'', [2 2], [2 2], [7 7])');
assert (text, "Im dims: [4 4]\nStart:   [1 1]\nStep:    [2 2]\nStop:    [7 7]\nRes dims: [7 7]\n");
assert (message, [m ': Image sizes and upsampling args are incompatible!']);
[text, message] = capture_output ('tesquiva (I, F, ''zero'', [1 1], [1 1], [4 3], zeros (5, 6))');
assert (text, "Im dims: [4 4]\nStart:   [0 0]\nStep:    [1 1]\nStop:    [4 3]\nRes dims: [5 6]\n");
assert (message, [m ': Image sizes and upsampling args are incompatible!']);
% Told before any result is made: a STOP far beyond the grid asks for no
% memory (3.2 GB and 320 GB results here, the second beyond the address cap).
for stop = [2e4 2e5]
  [text, message] = capture_output (sprintf ('tesquiva (rand (4), ones (3) / 9, ''reflect1'', [1 1], [1 1], [%d %d])', stop, stop));
  assert (text, sprintf ("Im dims: [4 4]\nStart:   [0 0]\nStep:    [1 1]\nStop:    [%d %d]\nRes dims: [%d %d]\n", stop, stop, stop, stop));
  assert (message, [m ': Image sizes and upsampling args are incompatible!']);
end
% The (padded) filter must fit the result.
[text, message] = capture_output ('tesquiva (ones (2), ones (3, 2), ''zero'')');
assert (text, "Filter: [3 2], Result: [2 2]\n");
assert (message, [m ': FILTER dimensions larger than RESULT dimensions.']);
% Even filters are padded to odd sizes for reflect1, extend and repeat only.
for r = {'reflect1', 'extend', 'repeat'}
  [text, message] = capture_output (['tesquiva (ones (2), ones (2, 2), ''' r{1} ''')']);
  assert (text, "Filter: [3 3], Result: [2 2]\n");
  assert (message, [m ': FILTER dimensions larger than RESULT dimensions.']);
end
[text, message] = capture_output ('tesquiva (ones (2, 3), ones (2, 1), ''extend'')');
assert (text, "Filter: [3 1], Result: [2 3]\n");
for r = {'reflect2', 'zero', 'qreflect2', 'ereflect', 'dont-compute', 'circular'}
  assert (size (tesquiva (ones (2), ones (2, 2), r{1})), [2 2]);
end
% An unknown name is refused before the result is made or RES touched.
options = "\n  Options are: dont-compute, zero, repeat, reflect1, reflect2, qreflect2, extend, ereflect";
assert_mex_error (@() tesquiva (I, F, 'circularity'), m, ["'circularity' is not the name of a valid edge-handler!" options]);
R = ones (8);
try
  tesquiva (I, F, 'bogus-edges-name', [2 2], [1 1], [8 8], R);
  error ('an unknown name was accepted');
catch err
  assert (err.message, [m ": 'bogus-edges-na' is not the name of a valid edge-handler!" options]);
end
assert (R, ones (8));

% --- against zero insertion + the rule's padding + conv2 + crop
function R = padded_expand (A, F, rule, step, start, stop, R)
  % R plus the expansion: A's samples on R's grid, the grid extended beyond
  % R's edges by the rule (virtual samples), convolved with F, cropped.
  [X, Y] = size (F);
  U = zeros (size (R));
  U(start(1):step(1):stop(1), start(2):step(2):stop(2)) = A;
  P = pyramid_extend (U, [X Y] - 1 - floor ([X Y] / 2), floor ([X Y] / 2), rule);
  R = R + conv2 (P, F, 'valid');
end

% Even filters for reflect1, extend and repeat are padded inside, which keeps
% the centre: the same reference holds.
rules = {'zero', 'repeat', 'reflect1', 'reflect2', 'extend', 'circular'};
filters = {[3 3], [5 3], [1 5], [4 4], [3 6], [2 1]};
for f = 1:numel (filters)
  fs = filters{f};
  H = randn (fs);
  for r = 1:numel (rules)
    for step = 1:3
      for start = 1:2
        st = [step, 4 - step];
        s0 = [start, 3 - start];
        A = randn (5, 4);
        stop = s0 + st .* (size (A) - 1) + (st - 1);  % as far beyond the last sample as the count allows
        res = randn (max (stop, fs + 1) + 1);  % larger than the padded filter: no window touches both edges
        what = sprintf ('%s %dx%d step [%d %d] start [%d %d]', rules{r}, fs, st, s0);
        assert_close (tesquiva (A, H, rules{r}, st, s0, stop, res), padded_expand (A, H, rules{r}, st, s0, stop, res), 1e-12, what);
      end
    end
    % The default STOP and a new result.
    A = randn (6, 5);
    want = padded_expand (A, H, rules{r}, [2 3], [1 1], [12 15], zeros (12, 15));
    assert_close (tesquiva (A, H, rules{r}, [2 3]), want, 1e-12, [rules{r} ' default stop']);
  end
end

% --- every rule against the per-sample Octave loop (qreflect2's expand
% mode, ereflect and dont-compute too, and filters as large as the result)
all_rules = {'dont-compute', 'zero', 'repeat', 'reflect1', 'reflect2', 'qreflect2', 'extend', 'ereflect'};
cases = {[4 5], [3 3], [2 2], [1 1], [8 10];
         [4 3], [5 4], [1 3], [2 1], [5 9];
         [3 3], [5 5], [2 2], [1 1], [5 5];
         [4 4], [3 2], [2 2], [2 2], [9 9]};
for c = 1:rows (cases)
  [sz, fs, st, s0, stop] = cases{c, :};
  A = randn (sz);
  H = randn (fs);
  for r = 1:numel (all_rules)
    rule = all_rules{r};
    Hk = H;
    if (any (strcmp (rule, {'reflect1', 'extend', 'repeat'})))
      Hk = zeros (size (H) + mod (size (H) + 1, 2));  % even sizes padded as the module does
      Hk(1:rows (H), 1:columns (H)) = H;
    end
    res = randn (stop);
    assert_close (tesquiva (A, H, rule, st, s0, stop, res), pyramid_naive ('expand', A, Hk, rule, st, s0, stop, res), 1e-12, ...
                 sprintf ('%s per sample, case %d', rule, c));
  end
end

% --- result sizes and sample grids
A = reshape (1:16, 4, 4);
assert (size (tesquiva (A, F, 'reflect1', [2 2])), [8 8]);
R = tesquiva (A, 1, 'zero', [2 2], [2 2]);  % default STOP (1 / 2 + 4) * 2 = 8
assert (size (R), [8 8]);
assert (R(2:2:8, 2:2:8), A);
assert (nnz (R), 16);
assert (size (tesquiva (A, F, 'reflect1', [2 2], [2 2], [9 9])), [9 9]);
% A 1 x 1 filter of value 1 places the image, whatever EDGES says.
for r = [all_rules, {'circular'}]
  assert (tesquiva (A, 1, r{1}), A);
end

% --- RES
E = tesquiva (A, F, 'reflect1', [2 2]);
% Without an output the expansion is added in place: twice doubles it.
R = zeros (8);
tesquiva (A, F, 'reflect1', [2 2], [1 1], [8 8], R);
tesquiva (A, F, 'reflect1', [2 2], [1 1], [8 8], R);
assert_close (R, 2 * E, 1e-12, 'RES twice');
% In place, every variable sharing RES's data changes with it (as the help warns).
R = zeros (8);
R2 = R;
tesquiva (A, F, 'reflect1', [2 2], [1 1], [8 8], R);
assert_close (R2, E, 1e-12, 'RES shared');
% With an output RES is left untouched and the output is RES plus the expansion.
R = rand (8);
R0 = R;
out = tesquiva (A, F, 'reflect1', [2 2], [1 1], [8 8], R);
assert (R, R0);
assert_close (out, R0 + E, 1e-12, 'RES with an output');
% In place, a larger RES takes the expansion in its top-left corner; its
% dimensions bound the windows.
R = zeros (9, 10);
tesquiva (A, F, 'zero', [2 2], [1 1], [8 8], R);
want = zeros (9, 10);
want(1:8, 1:8) = tesquiva (A, F, 'zero', [2 2]);
assert_close (R, want, 1e-12, 'larger RES, zero');
% RES sharing its data with IMAGE or FILTER: they are read as they were.
B = rand (5, 5);
B0 = B + 0;  % a copy of its own: B0 = B would share B's data
tesquiva (B, F, 'reflect2', [1 1], [1 1], [5 5], B);
assert_close (B, 2 * B0 + tesquiva (B0, F, 'reflect2') - B0, 1e-12, 'RES is IMAGE');
B = rand (3, 3);
B0 = B + 0;
tesquiva (ones (3), B, 'zero', [1 1], [1 1], [3 3], B);
assert_close (B, B0 + tesquiva (ones (3), B0, 'zero'), 1e-12, 'RES is FILTER');

% --- the adjoint of bulmarest with zero and circular edges
for r = {'zero', 'circular'}
  for c = 1:3
    A = randn (11, 9);
    H = randn (c + 2, 4 - c);
    st = [c, 4 - c];
    s0 = [c, 1];
    stop = [11, 9] - [c - 1, 0];
    reduced = bulmarest (A, H, r{1}, st, s0, stop);
    J = randn (size (reduced));
    expanded = tesquiva (J, H, r{1}, st, s0, stop, zeros (size (A)));
    assert (abs (reduced(:)' * J(:) - A(:)' * expanded(:)) < 1e-10);
  end
end

% --- empty images and filters: element counts, never data
assert (size (tesquiva (zeros (0, 0), zeros (0, 0), 'zero')), [0 0]);
assert (tesquiva (rand (3), zeros (0, 2), 'zero'), zeros (3));
[text, message] = capture_output ('tesquiva (zeros (0, 0), zeros (0, 0))');  % padded to 1 x 1
assert (text, "Filter: [1 1], Result: [0 0]\n");
assert (size (tesquiva (zeros (0, 3), zeros (0, 1), 'circular', [1 2])), [0 6]);

disp PASS
