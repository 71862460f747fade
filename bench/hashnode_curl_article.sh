#!/usr/bin/env bash
# The baseline of hashnode_publish_bench: the GraphQL calls that publish a Hashnode post with its images, made by
# curl. For each image: the upload slot, the PUT of the file to the address it names and the confirmation; then
# publishPost with the first image as the cover and the others after the text.
#   hashnode_curl_article.sh ENDPOINT IMAGE...
set -euo pipefail
endpoint=$1
shift
gql=(-sS --fail -H "Authorization: bench-token" -H "Accept: application/json" -H "Content-Type: application/json")
markdown="Ten pictures, the first the cover."
cover=""
n=0
for image in "$@"; do
  n=$((n + 1))
  answer=$(curl "${gql[@]}" --data '{"query":"mutation CreateImageUpload($input: CreateImageUploadInput!) { createImageUploadURL(input: $input) { presignedPut { url cdnUrl key } } }","variables":{"input":{"contentType":"image/png"}}}' "$endpoint")
  # The address and the key of the answer, read by bash itself (no process of its own beside curl's).
  [[ $answer =~ \"presignedPut\":\{\"url\":\"([^\"]*)\" ]] && url=${BASH_REMATCH[1]}
  [[ $answer =~ \"key\":\"([^\"]*)\" ]] && key=${BASH_REMATCH[1]}
  curl -sS --fail -o /dev/null -H "Content-Type: image/png" -H "Expect:" -T "$image" "$url"
  confirmed=$(curl "${gql[@]}" --data "{\"query\":\"mutation ConfirmImageUpload(\$input: ConfirmImageUploadInput!) { confirmImageUpload(input: \$input) { ok cdnUrl } }\",\"variables\":{\"input\":{\"key\":\"$key\"}}}" "$endpoint")
  [[ $confirmed =~ \"confirmImageUpload\":\{\"ok\":true,\"cdnUrl\":\"([^\"]*)\" ]] && cdn=${BASH_REMATCH[1]}
  if [[ -z "$cover" ]]; then
    cover=$cdn
  else
    markdown+="\\n\\n![Picture $n]($cdn)"
  fi
done
curl "${gql[@]}" -o /dev/null --data "{\"query\":\"mutation PublishPost(\$input: PublishPostInput!) { publishPost(input: \$input) { post { id slug url } } }\",\"variables\":{\"input\":{\"publicationId\":\"65b2e1d3c8a0f4b6d7e91234\",\"title\":\"Ten pictures\",\"contentMarkdown\":\"$markdown\",\"coverImageOptions\":{\"coverImageURL\":\"$cover\"}}}}" "$endpoint"
