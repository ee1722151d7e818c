% zulbestra: correlation over the windows wholly inside the image,
% subsampled, against convn of the flipped filter ('valid').
1;

function R = reference (image, filter, step)
  T = size (image, 4);
  [X, Y, Z] = size (filter(:, :, :, 1));
  R = [];
  for t = 1:T
    f = filter(:, :, :, min (t, size (filter, 4)));
    full = convn (image(:, :, :, t), flip (flip (flip (f, 1), 2), 3), 'valid');
    R = cat (4, R, full(1:step(1):end, 1:step(2):end, 1:step(3):end));
  end
end

image = reshape (sin ((1:13*12*11) / 3), 13, 12, 11);
filter = reshape (cos ((1:4*3*5) / 2), 4, 3, 5);
for step = {[1 1 1], [2 3 2], [3 1 4]}
  got = zulbestra (image, filter, step{1});
  assert (got, reference (image, filter, step{1}), 1e-12);
end
assert (zulbestra (image, filter), zulbestra (image, filter, [1 1 1]));
assert (size (zulbestra (image, filter)), [10 10 7]);
% Steps are truncated.
assert (zulbestra (image, filter, [2.9 3.5 2.2]), zulbestra (image, filter, [2 3 2]));

% The sizes of the edge cases: a 3^3 filter on 5^3 with STEP 2 gives 2^3; a
% filter the size of the image one value per volume.
assert (size (zulbestra (rand (5, 5, 5), rand (3, 3, 3), [2 2 2])), [2 2 2]);
one = zulbestra (image, image);
assert (one, sum (image(:) .^ 2), 1e-10);
% A STEP beyond a dimension acts as that dimension: the first window alone.
assert (zulbestra (image, filter, [100 1 1e10]), zulbestra (image, filter, [13 1 11]));
assert (size (zulbestra (image, filter, [100 1 1e10])), [1 10]);

% 4-D: volume t filtered with filter volume t.
image4 = cat (4, image, 2 * image(end:-1:1, :, :), -image);
filter4 = cat (4, filter, filter(:, end:-1:1, :), 0.5 * filter);
got = zulbestra (image4, filter4, [2 2 1]);
assert (size (got), [5 5 7 3]);
assert (got, reference (image4, filter4, [2 2 1]), 1e-12);
assert (size (zulbestra (image4, filter4(:, :, :, 1:3))), [10 10 7 3]);
% 2-D images and filters.
assert (zulbestra (image(:, :, 1), filter(:, :, 1), [1 2 1]), reference (image(:, :, 1), filter(:, :, 1), [1 2 1]), 1e-12);

refusals = {
  @() zulbestra (image), 'requres at least 2 args.'
  @() zulbestra (single (image), filter), 'IMAGE arg must be a non-sparse double float matrix.'
  @() zulbestra (sparse (image(:, :, 1)), filter(:, :, 1)), 'IMAGE arg must be a non-sparse double float matrix.'
  @() zulbestra (image + 1i, filter), 'IMAGE arg must be a non-sparse double float matrix.'
  @() zulbestra (rand (3, 3, 3, 2, 2), filter), "\n The IMAGE must have 2-4 dimensions! "  % Octave drops a final line end
  @() zulbestra (image, int16 (filter)), 'FILTER arg must be non-sparse double float matrix.'
  @() zulbestra (image, filter, single ([1 1 1])), 'STEP arg must be a double float matrix.'
  @() zulbestra (image, filter, [1 1]), 'STEP vector must contain three elements.'
  @() zulbestra (image, filter, [1 0.9 1]), 'STEP values must be greater than zero.'
  @() zulbestra (image, filter, [1 1 -3]), 'STEP values must be greater than zero.'
  @() zulbestra (image, filter, [NaN 1 1]), 'STEP values must be greater than zero.'
  @() zulbestra (image4, filter4(:, :, :, 1:2)), 'FILTER must hold an X x Y x Z filter for each of the IMAGE''s 3 volumes.'
  @() zulbestra (image4, filter), 'FILTER must hold an X x Y x Z filter for each of the IMAGE''s 3 volumes.'
};
for k = 1:rows (refusals)
  assert_mex_error (refusals{k, 1}, 'zulbestra', refusals{k, 2});
end
% A filter larger than the image: its sizes printed, then the error.
[text, message] = capture_output ('zulbestra (image4, rand (4, 13, 5))');
assert (text, "Filter: [4 13 5 3], Image: [13 12 11 3]\n");
assert (message, 'zulbestra: FILTER dimensions larger than IMAGE dimensions.');
disp PASS
