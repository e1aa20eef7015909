;;; Small hand-written fixtures of the phrase method "prob_cart_combined": a tree whose leaves
;;; give B the probabilities 0.0, 1.0, none and 0.3, and parameter sets over the bigram of break
;;; tags that the test writes to kelpie_break_file (and a unigram in kelpie_unigram_file).

(set! kelpie_phrase_tree
  '((name is zero)
    (((B 0.0) (NB 1.0) NB))
    ((name is one)
     (((B 1.0) (NB 0.0) B))
     ((name is missing)
      (((NB 0.6) NB))
      (((B 0.3) (NB 0.7) NB))))))

(define (kelpie_cart_params break_name break_file unigrams)
  (list
   (list 'pos_ngram_name 'kelpie_pos)
   (list 'pos_ngram_filename kelpie_break_file)
   (list 'break_ngram_name break_name)
   (list 'break_ngram_filename break_file)
   (list 'gram_scale_s 1.0)
   (list 'break_tags '(NB B))
   (list 'break_unigrams unigrams)))

(define (kelpie_cart_combined unigrams)
  (set! phrase_cart_tree (list kelpie_phrase_tree))
  (set! phr_break_params (kelpie_cart_params 'kelpie_break kelpie_break_file unigrams))
  (Parameter.set 'Phrase_Method 'prob_cart_combined))

(define (kelpie_cart_combined_unigram)
  (kelpie_cart_combined '(0.75 0.25))
  (set! phr_break_params (kelpie_cart_params 'kelpie_unigram kelpie_unigram_file '(0.75 0.25))))

(define (kelpie_cart_combined_no_ngram)
  (kelpie_cart_combined '(0.75 0.25))
  (set! phr_break_params (kelpie_cart_params 'kelpie_missing "" '(0.75 0.25))))

(define (kelpie_cart_combined_file break_name break_file)
  (kelpie_cart_combined '(0.75 0.25))
  (set! phr_break_params (kelpie_cart_params break_name break_file '(0.75 0.25))))

(define (kelpie_cart_combined_track track)
  (kelpie_cart_combined '(0.75 0.25))
  (set! phr_break_params
        (cons (list 'break_track_name track) phr_break_params)))
