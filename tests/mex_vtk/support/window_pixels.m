function rgb = window_pixels (title)
  % rgb = window_pixels (title): the pixels of the window with this title, an
  % h x w x 3 array of doubles in 0..255 ([] when it cannot be read).
  file = [tempname() '.ppm'];
  cleanup = onCleanup (@() delete_if_there (file));
  rgb = [];
  if (xwin ('capture', title, file) != 0)
    return;
  end
  fid = fopen (file, 'rb');
  magic = fgetl (fid);
  sizes = sscanf (fgetl (fid), '%d');
  fgetl (fid);
  data = fread (fid, [3, prod(sizes)], 'uint8=>double');
  fclose (fid);
  assert (magic, 'P6');
  rgb = permute (reshape (data, 3, sizes(1), sizes(2)), [3 2 1]);
end

function delete_if_there (file)
  if (exist (file, 'file'))
    delete (file);
  end
end
