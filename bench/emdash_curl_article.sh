#!/usr/bin/env bash
# The baseline of emdash_publish_bench: the API calls that publish an article with its photos to an EmDash
# site, made by curl. For each photo: the multipart upload to the media library (deduplicate, alt, the file);
# then the post as Portable Text (a paragraph and an image block per photo, the first photo featured) and its
# publish step.
#   emdash_curl_article.sh SITE TOKEN IMAGE...
set -euo pipefail
site=$1 token=$2
shift 2
api="$site/_emdash/api"
auth=(-H "Authorization: Bearer $token" -H "Accept: application/json" -sS --fail)
blocks=""
featured=""
n=0
for image in "$@"; do
  n=$((n + 1))
  name=$(basename "$image")
  answer=$(curl "${auth[@]}" -H "Expect:" -F deduplicate=true -F "alt=Picture $n" \
    -F "file=@$image;type=image/png;filename=$name" "$api/media")
  # The id and the address of the answer, read by bash itself (no process of its own beside curl's).
  [[ $answer =~ \"id\":\"([^\"]+)\" ]] && id=${BASH_REMATCH[1]}
  [[ $answer =~ \"url\":\"([^\"]*)\" ]] && url=${BASH_REMATCH[1]}
  [[ -n "$featured" ]] || featured="{\"provider\":\"local\",\"id\":\"$id\",\"src\":\"$url\",\"filename\":\"$name\",\"mimeType\":\"image/png\",\"alt\":\"Picture $n\"}"
  blocks+="{\"_type\":\"block\",\"_key\":\"k$n\",\"style\":\"normal\",\"markDefs\":[],\"children\":[{\"_type\":\"span\",\"_key\":\"k${n}s0\",\"text\":\"Paragraph $n of the article.\",\"marks\":[]}]},"
  blocks+="{\"_type\":\"image\",\"_key\":\"k${n}i\",\"asset\":{\"_ref\":\"$id\",\"url\":\"$url\"},\"alt\":\"Picture $n\"},"
done
created=$(curl "${auth[@]}" -H "Content-Type: application/json" \
  --data "{\"data\":{\"title\":\"Ten pictures\",\"content\":[${blocks%,}],\"featured_image\":$featured},\"slug\":\"ten-pictures-$RANDOM$RANDOM\"}" \
  "$api/content/posts")
[[ $created =~ \"id\":\"([^\"]+)\" ]] && post=${BASH_REMATCH[1]}
curl "${auth[@]}" -o /dev/null -H "Content-Type: application/json" --data "{}" "$api/content/posts/$post/publish"
